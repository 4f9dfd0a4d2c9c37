/*
 * Each open call appends its address to opened and returns result, true unless a test changes it.
 */
#pragma once
// Records opened addresses.

#include "app/services/UrlOpener.h"

#include <vector>

namespace vesk::test {

class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return result;
    }

    std::vector<QUrl> opened;
    bool result = true;
};

} // namespace vesk::test
