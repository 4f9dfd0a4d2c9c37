/*
 * Keeps strings and byte data in two maps; each setter removes the key from the other map, so
 * string() on a key last set by setData returns nothing. The setters and synchronize only count
 * their calls, and synchronize answers with synchronizeResult.
 */
#pragma once
// An in-memory key-value store. Tests change it "from elsewhere" with the external setters, which
// emit changedExternally().

#include "app/services/KeyValueStore.h"

#include <QMap>

namespace vesk::test {

class FakeKeyValueStore final : public KeyValueStore {
    Q_OBJECT
public:
    std::optional<QString> string(const QString& key) const override
    {
        if (!strings.contains(key)) return std::nullopt;
        return strings.value(key);
    }
    std::optional<QByteArray> data(const QString& key) const override
    {
        if (!datas.contains(key)) return std::nullopt;
        return datas.value(key);
    }
    void setString(const QString& key, const QString& value) override
    {
        ++setCount;
        datas.remove(key);
        strings.insert(key, value);
    }
    void setData(const QString& key, const QByteArray& value) override
    {
        ++setCount;
        strings.remove(key);
        datas.insert(key, value);
    }
    bool synchronize() override
    {
        ++synchronizeCount;
        return synchronizeResult;
    }

    // Another session's write: replaces the values and emits changedExternally().
    void changeExternally(QMap<QString, QString> newStrings, QMap<QString, QByteArray> newData)
    {
        // Both maps are replaced whole, so keys absent from the new maps are gone before the
        // signal fires; setCount is not touched, since it counts only the setters.
        strings = std::move(newStrings);
        datas = std::move(newData);
        Q_EMIT changedExternally();
    }

    QMap<QString, QString> strings;
    QMap<QString, QByteArray> datas;
    int setCount = 0;
    int synchronizeCount = 0;
    bool synchronizeResult = true;
};

} // namespace vesk::test
