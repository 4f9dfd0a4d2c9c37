#pragma once
// Gathers a model's changes over one operation and publishes them once, when the outermost
// operation ends: a scan that ends stores its files, phase, needed set and error, and readers hear
// one changed(files | phase | needed | error) with every field already in its final state. A change
// marked outside any operation is published at once. Event signals an operation sends (started,
// finished…) go through after(): they follow its changed(), as a reader of the event expects the
// state it reads to have been published already.
//
//     void Model::finishScan(...)
//     {
//         auto batch = changes_.batch();
//         setFiles(...);   // marks Change::files
//         setPhase(...);   // marks Change::phase
//     }                    // one changed(files | phase)
#include <functional>
#include <utility>
#include <vector>

namespace vesk {

template <typename Flags>
class ChangePublisher {
public:
    using Emit = std::function<void(Flags)>;

    explicit ChangePublisher(Emit emit) : emit_(std::move(emit)) {}
    ChangePublisher(const ChangePublisher&) = delete;
    ChangePublisher& operator=(const ChangePublisher&) = delete;

    // Marks a change: published now, or when the operation under way ends.
    void mark(Flags what)
    {
        pending_ |= what;
        if (depth_ == 0) flush();
    }

    // Runs the event after this operation's changed(); at once outside any operation.
    void after(std::function<void()> event)
    {
        if (depth_ == 0) return event();
        events_.push_back(std::move(event));
    }

    // A private setter's whole body: stores the value (also when equal) and marks the change.
    template <typename T, typename V>
    void store(T& field, V&& value, Flags what)
    {
        field = std::forward<V>(value);
        mark(what);
    }

    // One operation; nested operations publish with the outermost one.
    class [[nodiscard]] Batch {
    public:
        explicit Batch(ChangePublisher& publisher) : publisher_(publisher) { ++publisher_.depth_; }
        ~Batch()
        {
            if (--publisher_.depth_ == 0) publisher_.flush();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ChangePublisher& publisher_;
    };
    Batch batch() { return Batch(*this); }

    bool inBatch() const { return depth_ > 0; }

private:
    // The flags and events are taken before they are sent, so a reader that starts another
    // operation of the same model from its slot publishes that one on its own.
    void flush()
    {
        const Flags what = std::exchange(pending_, Flags{});
        std::vector<std::function<void()>> events = std::exchange(events_, {});
        if (what) emit_(what);
        for (auto& event : events) event();
    }

    Emit emit_;
    Flags pending_{};
    std::vector<std::function<void()>> events_;
    int depth_ = 0;
};

} // namespace vesk
