#pragma once
// Reading media files for decoding: regular files only (a FIFO or device named like a photo would
// block or never end), plain reads through the I/O seam and never a memory map, so a card pulled
// mid-decode fails the read instead of killing the process with SIGBUS.

#include "core/platform/FileSystem.h"

#include <QByteArray>
#include <QIODevice>

#include <filesystem>
#include <optional>

namespace vesk {

class MediaFile : public QIODevice {
public:
    // Opens path for reading; isOpen() is false when it is no regular file or cannot be opened.
    explicit MediaFile(const std::filesystem::path& path);
    ~MediaFile() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    int descriptor() const { return fd_.get(); }

    // The first bytes of the file (fewer when it is shorter); none when a read fails.
    std::optional<QByteArray> head(qint64 bytes);
    // The whole file when it holds at most maxBytes; none when larger or a read fails.
    std::optional<QByteArray> readWhole(qint64 maxBytes);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::optional<QByteArray> readRange(qint64 offset, qint64 bytes);

    fs::UniqueFd fd_;
    qint64 size_ = 0;
};

} // namespace vesk
