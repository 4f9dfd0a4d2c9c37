#pragma once
// What every model that reads or writes the import database needs from the rest of the
// application: whether this is a preview (which keeps its sample data), the database, the
// diagnostics log and an error's text for it. A model's own Context derives from it (or is it) and
// adds what only that model needs; the root model answers them.
#include <exception>
#include <string>

namespace vesk {

class DiagnosticsLog;
class ImportDatabase;

class DatabaseContext {
public:
    virtual ~DatabaseContext() = default;
    virtual bool previewMode() const = 0;
    // None when the database could not be opened.
    virtual ImportDatabase* database() const = 0;
    virtual DiagnosticsLog& diagnostics() const = 0;
    // An error's text for a log line, with the paths the application knows of marked.
    virtual std::string forLog(const std::exception& error) const = 0;
};

} // namespace vesk
