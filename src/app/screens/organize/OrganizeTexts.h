#pragma once
// The rules and texts of the organise screen as pure functions: the figures of a folder card, the
// three modes of a run (copy, copy-verify-delete, move by rename) with their wording, when the
// organise button is enabled, the confirmation message, the plan card's placeholder, the running
// labels and the result card's lines.
#include "app/design/Tokens.h"
#include "core/records/ReorganizeRecords.h"
#include "core/records/ScannedFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vesk::OrganizeTexts {

struct FolderStats {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t recognised = 0; // distinct camera names among files with a camera
    bool unrecognised = false;   // some file has no camera
    friend bool operator==(const FolderStats&, const FolderStats&) = default;
};

// The scanned files whose source path is the folder's or continues it after a "/".
FolderStats folderStats(const std::vector<ScannedFile>& files, const std::filesystem::path& folder);

// The pieces of a folder card's figures line, left to right; empty with no file.
struct FiguresPiece {
    QString text;
    Token token;
    bool semibold = false;
};
std::vector<FiguresPiece> figuresLine(const FolderStats& stats);
// A folder card's line while the folder's drive is not connected (its files are not planned).
QString folderNotConnected();

enum class Mode { copy, copyVerifyDelete, moveByRename };
Mode mode(bool deleteOriginals, bool sameDrive);
// The delete-originals card's caption.
QString caption(Mode mode);
QString confirmButton(Mode mode);
// The confirm button carries the destructive role.
bool isDestructive(Mode mode);
QString confirmTitle(bool deleteOriginals);
// The files the run will place, N: those to relocate and the colliding ones (they land under a
// free name), 0 without a plan.
std::int64_t filesToPlace(const std::optional<ReorganizePlan>& plan);
// The originals a run that deletes them removes: the files it places and those already in the
// library (their originals go as well); 0 without a plan.
std::int64_t originalsRemoved(const std::optional<ReorganizePlan>& plan);
// What the run will do, counted from the plan; where originals go, every one that goes is counted.
QString confirmMessage(Mode mode, const std::optional<ReorganizePlan>& plan);

// A library is chosen and mounted, its plan exists (deleting originals is confirmed only against
// a known plan), has something to do and the largest file fits.
bool canOrganise(bool hasLibrary, bool libraryAvailable, const std::optional<ReorganizePlan>& plan);

// The plan card's line while there is no plan.
QString planPlaceholder(bool scanning, bool hasLibrary, bool libraryAvailable, bool hasFolders);
// "1,204 files · 3.1 GB" and the warning when even the largest file does not fit; none when it does.
QString planHeadline(const ReorganizePlan& plan);
std::optional<QString> roomWarning(const ReorganizePlan& plan);

// "1 camera needs a name", "2 cameras need a name".
QString nudgeTitle(std::int64_t groups);

QString organiseTitle(const std::optional<QString>& libraryName);
QString organiseCaption(bool deleteOriginals);

// The folder part of the running label: "folder", the folder's name, or "A + 2 more".
QString runningSubtitle(const std::vector<std::filesystem::path>& folders);
// "ORGANISING · …" (upper-cased as a whole).
QString runningEyebrow(const std::vector<std::filesystem::path>& folders);
// "Folding N files into place": the plan's files to place, or every scanned file without a plan.
QString runningHeading(const std::optional<ReorganizePlan>& plan, std::int64_t scannedFiles);
QString runningStatus(const std::string& status);

// The result card: headline (cancelled runs say so first), its symbol and colour, then the lines.
QString resultHeadline(const ReorganizeResult& result, bool cancelled);
QString resultSymbol(const ReorganizeResult& result, bool cancelled);
Token resultToken(const ReorganizeResult& result, bool cancelled);
QStringList resultDetails(const ReorganizeResult& result);

// Why there is no plan or the re-organise did not start or failed: "Choose at least one source
// folder and an available library.", a folder holding the library, or the system's own text
// ("unknown error" when it gave none).
QString problem(const ReorganizeProblem& problem);

} // namespace vesk::OrganizeTexts
