// One publication per operation: marks inside nested operations gather into one signal sent when
// the outermost ends, a mark outside any operation goes at once, an operation's events follow its
// change, and a reader that starts another operation from its slot gets that one's changes on their
// own.
#include "app/model/ChangePublisher.h"

#include <QFlags>

#include <string>
#include <vector>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

enum class Part { a = 1, b = 2, c = 4 };
Q_DECLARE_FLAGS(Parts, Part)
Q_DECLARE_OPERATORS_FOR_FLAGS(Parts)

TEST(ChangePublisher, OneOperationPublishesOnceWithEveryFlagItMarked)
{
    std::vector<int> sent;
    ChangePublisher<Parts> changes([&](Parts what) { sent.push_back(int(what)); });

    changes.mark(Part::a); // outside an operation: at once
    EXPECT_EQ(sent, std::vector<int>{1});

    {
        auto outer = changes.batch();
        changes.mark(Part::a);
        {
            auto inner = changes.batch();
            changes.mark(Part::b);
        }
        EXPECT_EQ(sent.size(), 1u); // the inner operation's end publishes nothing
        changes.mark(Part::a);
    }
    EXPECT_EQ(sent, (std::vector<int>{1, 3}));

    { auto quiet = changes.batch(); } // nothing marked: nothing sent
    EXPECT_EQ(sent.size(), 2u);
}

TEST(ChangePublisher, EventsFollowTheirOperationsChange)
{
    std::vector<std::string> heard;
    ChangePublisher<Parts> changes([&](Parts what) { heard.push_back("changed " + std::to_string(int(what))); });
    changes.after([&] { heard.push_back("outside"); }); // no operation: at once
    {
        auto batch = changes.batch();
        changes.mark(Part::a);
        changes.after([&] { heard.push_back("finished"); });
        {
            auto inner = changes.batch();
            changes.after([&] { heard.push_back("failed"); });
        }
        changes.mark(Part::b);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"outside", "changed 3", "finished", "failed"}));
    {
        auto batch = changes.batch();
        changes.after([&] { heard.push_back("alone"); }); // an event with nothing marked
    }
    EXPECT_EQ(heard.back(), "alone");
    EXPECT_EQ(heard.size(), 5u);
}

TEST(ChangePublisher, AReaderThatStartsAnotherOperationHearsItSeparately)
{
    std::vector<int> sent;
    ChangePublisher<Parts>* self = nullptr;
    ChangePublisher<Parts> changes([&](Parts what) {
        sent.push_back(int(what));
        if (what & Part::a) {
            auto again = self->batch();
            self->mark(Part::c);
        }
    });
    self = &changes;
    {
        auto batch = changes.batch();
        changes.mark(Part::a);
        changes.mark(Part::b);
    }
    EXPECT_EQ(sent, (std::vector<int>{3, 4}));
    EXPECT_FALSE(changes.inBatch());
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
