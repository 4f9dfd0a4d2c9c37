/*
 * Builds each VeskError's user text once, from its kind and up to three strings. The static
 * factories fill the strings their kind uses and leave the rest empty. errorDescription reduces
 * any failure, including one held in an exception_ptr, to text.
 */
#include "core/base/VeskError.h"

#include <utility>

namespace vesk {

VeskError::VeskError(Kind kind, std::string file, std::string destination, std::string underlying)
    : kind_(kind), file_(std::move(file)), destination_(std::move(destination)),
      underlying_(std::move(underlying)) {
    // The text is built once and kept in text_, so what() returns a pointer that stays valid as
    // long as the error object does.
    switch (kind_) {
    case Kind::sourceNotReadable: text_ = "Cannot read source: " + file_; break;
    case Kind::destinationNotWritable: text_ = "Cannot write to destination: " + file_; break;
    case Kind::copyFailed: text_ = "Failed to copy " + file_ + " to " + destination_ + ": " + underlying_; break;
    case Kind::verificationFailed: text_ = "Checksum mismatch for " + file_ + " at " + destination_; break;
    case Kind::sourceChanged: text_ = "Source changed while it was copied: " + file_; break;
    case Kind::sourceChangedSinceScan: text_ = "Source changed since the scan: " + file_; break;
    case Kind::writesRefused:
        // For this kind, destination_ holds the driver name, not a path.
        text_ = "Vesk writes nothing to " + file_ + ": its drive is mounted through " + destination_ +
                ", an experimental FAT driver that can damage files already on the drive. Unmount the drive and "
                "plug it in again, so the desktop mounts it with the system's FAT driver.";
        break;
    }
}

VeskError VeskError::sourceNotReadable(std::string path) {
    return VeskError(Kind::sourceNotReadable, std::move(path), {}, {});
}

VeskError VeskError::destinationNotWritable(std::string path) {
    return VeskError(Kind::destinationNotWritable, std::move(path), {}, {});
}

VeskError VeskError::copyFailed(std::string file, std::string destination, std::string underlying) {
    return VeskError(Kind::copyFailed, std::move(file), std::move(destination), std::move(underlying));
}

VeskError VeskError::verificationFailed(std::string file, std::string destination) {
    return VeskError(Kind::verificationFailed, std::move(file), std::move(destination), {});
}

VeskError VeskError::sourceChanged(std::string file) {
    return VeskError(Kind::sourceChanged, std::move(file), {}, {});
}

VeskError VeskError::sourceChangedSinceScan(std::string file) {
    return VeskError(Kind::sourceChangedSinceScan, std::move(file), {}, {});
}

VeskError VeskError::writesRefused(std::string path, std::string driver) {
    return VeskError(Kind::writesRefused, std::move(path), std::move(driver), {});
}

// what() is virtual, so a VeskError gives its own user text here.
std::string errorDescription(const std::exception& error) { return error.what(); }

std::string errorDescription(const std::exception_ptr& error) {
    // A null pointer gives the empty text.
    if (!error) return {};
    try {
        // Rethrowing is how the exception inside an exception_ptr is reached. One not derived from
        // std::exception gives "unknown error".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace vesk
