#pragma once
// Gathers a model's changes over one operation and publishes them once, when the outermost
// operation ends: a scan that ends stores its files, phase, needed set and error, and readers hear
// one changed(files | phase | needed | error) with every field already in its final state. A change
// marked outside any operation is published at once.
//
//     void Model::finishScan(...)
//     {
//         auto batch = changes_.batch();
//         setFiles(...);   // marks Change::files
//         setPhase(...);   // marks Change::phase
//     }                    // one changed(files | phase)
#include <functional>
#include <utility>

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
    // The flags are taken before they are sent, so a reader that starts another operation of the
    // same model from its slot publishes that one on its own.
    void flush()
    {
        if (!pending_) return;
        const Flags what = std::exchange(pending_, Flags{});
        emit_(what);
    }

    Emit emit_;
    Flags pending_{};
    int depth_ = 0;
};

} // namespace vesk
