#pragma once
// Answers folder panels from a script (an empty list = cancelled) and records the requests. A test
// may show a window of its own while the panel is up, as a real panel is.

#include "app/services/FolderChooser.h"

#include <deque>
#include <functional>
#include <vector>

namespace vesk::test {

class FakeFolderChooser final : public FolderChooser {
public:
    QStringList chooseFolders(const Request& request) override
    {
        requests.push_back(request);
        if (whileOpen) whileOpen(); // what happens while a real panel runs its own event loop
        if (answers.empty()) return {};
        QStringList answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::function<void()> whileOpen;
    std::deque<QStringList> answers;
    std::vector<Request> requests;
};

} // namespace vesk::test
