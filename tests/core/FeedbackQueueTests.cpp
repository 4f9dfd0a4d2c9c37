// The feedback outbox.
#include "core/insights/FeedbackQueue.h"

#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace vesk;

namespace {

// Records every text offered, in order, then answers with deliver; by default it refuses each
// message, so the queue keeps it.
struct ScriptedSink final : FeedbackSink {
    std::function<bool(const FeedbackMessage&)> deliver = [](const FeedbackMessage&) { return false; };
    std::vector<std::string> offered;
    bool send(const FeedbackMessage& m) override {
        offered.push_back(m.text);
        return deliver(m);
    }
};

// The creation date and install ID are fixed so the JSON can be compared as text; the email is
// absent, diagnostics are off and no report is attached.
FeedbackMessage message(std::string text, FeedbackMessage::Kind kind = FeedbackMessage::Kind::idea) {
    return {Uuid::random(), kind, std::move(text), std::nullopt, false, std::nullopt,
            dates::fromSecondsSince2001(800'000'000), "INSTALL"};
}

// Decodes the queue file as a JSON array and returns the texts in stored order; an entry that does
// not decode throws.
std::vector<std::string> textsOnDisk(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (const Json& m : json::parse(test::readFile(file))) out.push_back(FeedbackMessage::fromJson(m).text);
    return out;
}

} // namespace

TEST(FeedbackMessages, KindsAndJson) {
    std::vector<std::string> titles;
    for (auto k : FeedbackMessage::allKinds) {
        titles.push_back(title(k));
        EXPECT_EQ(feedbackKindFromString(toString(k)), k);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Idea", "Problem", "Question", "Praise"}));
    // The title is not the stored form of a kind: the string is matched exactly, so "Idea" has no
    // kind.
    EXPECT_FALSE(feedbackKindFromString("Idea"));

    const auto bare = message("hello");
    const Json j = bare.toJson();
    // Absent optional fields are left out of the JSON, not written as null.
    EXPECT_FALSE(j.contains("email"));
    EXPECT_FALSE(j.contains("diagnostics"));
    EXPECT_EQ(FeedbackMessage::fromJson(j), bare);

    auto full = message("broken", FeedbackMessage::Kind::problem);
    full.email = "a@b.c";
    full.includeDiagnostics = true;
    full.diagnostics = "report";
    EXPECT_EQ(FeedbackMessage::fromJson(full.toJson()), full);
    // Keys come out sorted, and createdAt is written as seconds since 2001 with a fraction.
    EXPECT_EQ(json::dumpCompact(full.toJson()),
              R"({"createdAt":800000000.0,"diagnostics":"report","email":"a@b.c","id":")" + full.id.toString() +
                  R"(","includeDiagnostics":true,"installID":"INSTALL","kind":"problem","text":"broken"})");

    // Each required key, when missing, makes decoding throw; email and diagnostics are the only
    // optional ones.
    for (const char* key : {"id", "kind", "text", "includeDiagnostics", "createdAt", "installID"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(FeedbackMessage::fromJson(missing), JsonDecodeError) << key;
    }
    Json wrongType = j;
    wrongType["includeDiagnostics"] = "yes";
    EXPECT_THROW(FeedbackMessage::fromJson(wrongType), JsonDecodeError);
}

TEST(FeedbackQueue, WithoutAFileTheQueueIsEmptyAndFlushDoesNothing) {
    test::TempDir dir;
    auto sink = std::make_shared<ScriptedSink>();
    // No file exists yet: the queue starts empty, and a flush with nothing pending neither calls
    // the sink nor creates the file.
    FeedbackQueue queue(dir.path() / "feedback-queue.json", sink);
    EXPECT_EQ(queue.pendingCount(), 0u);
    queue.flush();
    EXPECT_TRUE(sink->offered.empty());
    EXPECT_TRUE(test::listNames(dir.path()).empty());
}

TEST(FeedbackQueue, UndeliveredMessagesStayInSubmitOrder) {
    test::TempDir dir;
    // The parent folders do not exist; the first submit has to create them.
    const auto file = dir.path() / "missing" / "support" / "feedback-queue.json";
    auto sink = std::make_shared<ScriptedSink>();
    {
        // After three submits, all three are still pending when this sink is used.
        FeedbackQueue queue(file, std::make_shared<PlaceholderFeedbackSink>());
        for (const char* t : {"one", "two", "three"}) queue.submit(message(t));
        EXPECT_EQ(queue.pendingCount(), 3u);
    }
    EXPECT_EQ(textsOnDisk(file), (std::vector<std::string>{"one", "two", "three"}));
    // Entries are written with a two-space indent.
    EXPECT_NE(test::readFile(file).find("\n  {\n"), std::string::npos); // pretty-printed

    FeedbackQueue reopened(file, sink);
    EXPECT_EQ(reopened.pendingCount(), 3u);
    const auto before = fs::stat(file);
    reopened.flush();
    EXPECT_EQ(sink->offered, (std::vector<std::string>{"one", "two", "three"}));
    // When no message is delivered, the flush leaves the very same file in place rather than
    // writing a new one.
    EXPECT_TRUE(before->sameFileAs(*fs::stat(file))); // not rewritten
}

TEST(FeedbackQueue, QueueFileIsPrivateFromItsFirstByte) {
    test::TempDir dir;
    const auto file = dir.path() / "feedback-queue.json";
    FeedbackQueue queue(file, nullptr);
    // The modes of the temporary file while it is written, seen at its fsync, before the rename.
    std::vector<unsigned> modes;
    // This runs at the first fsync, after the temporary file is written and before the rename. The
    // single mode collected shows that only that file exists then, already at 0600.
    io::Faults::onNth(io::Op::fsync, 1, [&] {
        for (const auto& name : test::listNames(dir.path())) {
            struct stat st {};
            if (::stat((dir.path() / name).c_str(), &st) == 0) modes.push_back(st.st_mode & 0777);
        }
    });
    queue.submit(message("reply to me"));
    io::Faults::reset();
    EXPECT_EQ(modes, std::vector<unsigned>{0600});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FeedbackQueue, DeliveredMessagesLeaveTheQueue) {
    test::TempDir dir;
    const auto file = dir.path() / "feedback-queue.json";
    auto sink = std::make_shared<ScriptedSink>();
    FeedbackQueue queue(file, sink);
    for (const char* t : {"one", "two", "three"}) queue.submit(message(t));
    // An exception from the sink counts as a refusal: only "two" leaves the queue, and "one" and
    // "three" keep their order.
    sink->deliver = [](const FeedbackMessage& m) {
        if (m.text == "three") throw std::runtime_error("offline"); // counts as not delivered
        return m.text == "two";
    };
    queue.flush();
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_EQ(textsOnDisk(file), (std::vector<std::string>{"one", "three"}));

    sink->deliver = [](const FeedbackMessage&) { return true; };
    // A submit also tries delivery; once the sink accepts everything, the queue empties and the
    // file holds "[]" in compact form.
    queue.submit(message("four"));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(test::readFile(file), "[]");
}

TEST(FeedbackQueue, UnreadableFilesAreKeptAsideExtraKeysIgnored) {
    test::TempDir dir;
    const auto file = dir.path() / "feedback-queue.json";
    Json stored = Json::array({message("old").toJson()});
    // An unknown kind makes the whole stored array undecodable: the queue starts empty and the old
    // file is kept aside, byte for byte, beside the new one.
    stored[0]["kind"] = "complaint";
    test::writeFile(file, stored.dump());
    {
        FeedbackQueue queue(file, nullptr);
        EXPECT_EQ(queue.pendingCount(), 0u);
        queue.submit(message("new"));
    }
    EXPECT_EQ(textsOnDisk(file), std::vector<std::string>{"new"});
    const auto names = test::listNames(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(test::readFile(dir.path() / names[1]), stored.dump());

    Json extra = json::parse(test::readFile(file));
    // A key the message does not know is ignored when read and dropped at the next write.
    extra[0]["priority"] = "high";
    test::writeFile(file, extra.dump());
    FeedbackQueue queue(file, nullptr);
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.submit(message("next"));
    EXPECT_EQ(test::readFile(file).find("priority"), std::string::npos);
    EXPECT_EQ(textsOnDisk(file), (std::vector<std::string>{"new", "next"}));
}
