#pragma once
// A small store of named text and data values shared with the user's other sessions, with a
// signal when another writer changed it. Values set here reach the backing store at synchronize().

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

class KeyValueStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyValueStore() override = default;

    // None when the key is missing or holds the other kind of value.
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setData(const QString& key, const QByteArray& value) = 0;
    // Writes what was set since the last call, or else takes in what others wrote. Returns false
    // when the backing store could not be written.
    virtual bool synchronize() = 0;

Q_SIGNALS:
    // Another writer changed the store; the new values are readable when this is emitted.
    // Never emitted for this object's own writes.
    void changedExternally();
};

} // namespace vesk
