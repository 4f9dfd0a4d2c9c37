#pragma once
// The texts of the layout-change sheet and of the re-layout progress overlay.
#include "core/records/ReorganizeRecords.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vesk::TemplateChangeTexts {

// "Change folder layout?", or "Finish the layout change?" when the saved layout stays and only
// libraries still in an earlier one are offered.
QString title(bool finishing);
// "N library is already organized the old way…" / "N libraries are …" for the affected count;
// finishing: "N library is still organized in an earlier layout…".
QString explanation(int affected, bool finishing = false);
// "Reorganize my library to match" for at most one mounted library, else "Reorganize my N libraries to match".
QString reorganizeTitle(int available);
// "“B” not mounted — reorganize it later from Settings once connected." ("them" for several).
QString notMountedNote(const std::vector<std::string>& names);

// The overlay's finished title: a run with failed files never reads like a clean one.
QString finishedTitle(int failures);
// The finished symbol: a warning when files failed, else the check.
QString finishedSymbol(int failures);
// The running status line: the model's status, or "Starting…" while it is empty.
QString statusLine(const std::string& status);
// The finished message: the model's closing text, or empty.
QString message(const std::optional<std::string>& message);
// Why a confirmation was refused: "Wait until the running import, backup or re-organize has
// finished, then confirm again."
QString refusal(RelayoutRefusal refusal);

} // namespace vesk::TemplateChangeTexts
