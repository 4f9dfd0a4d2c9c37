#pragma once
// The engines' one error type, with its user texts, and the description of any failure
// as the engines show and store it.

#include <exception>
#include <string>

namespace vesk {

class VeskError final : public std::exception {
public:
    enum class Kind { sourceNotReadable, destinationNotWritable, copyFailed, verificationFailed, sourceChanged,
                      sourceChangedSinceScan, writesRefused };

    static VeskError sourceNotReadable(std::string path);
    static VeskError destinationNotWritable(std::string path);
    static VeskError copyFailed(std::string file, std::string destination, std::string underlying);
    static VeskError verificationFailed(std::string file, std::string destination);
    // The source's size or times changed while it was read, or it ended early: what was read is
    // not the file.
    static VeskError sourceChanged(std::string file);
    // The file's size or modification time is not what its scan read: another card sits at that
    // place, or the file was rewritten since.
    static VeskError sourceChangedSinceScan(std::string file);
    // The folder's drive is mounted through a driver the application never writes through
    // (WriteRefusal): the text names the driver and the remedy. destination() is the driver.
    static VeskError writesRefused(std::string path, std::string driver);

    Kind kind() const { return kind_; }
    // The path of sourceNotReadable / destinationNotWritable / writesRefused; the file name of the others.
    const std::string& file() const { return file_; }
    const std::string& destination() const { return destination_; }
    const std::string& underlying() const { return underlying_; }

    // The user-facing text.
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    VeskError(Kind kind, std::string file, std::string destination, std::string underlying);

    Kind kind_;
    std::string file_;
    std::string destination_;
    std::string underlying_;
    std::string text_;
};

// The text a failure shows: a VeskError's own text, any other exception's what().
std::string errorDescription(const std::exception& error);
std::string errorDescription(const std::exception_ptr& error);

} // namespace vesk
