// Preferences shared through the key-value store: what a remote change merges, what is pushed,
// and how external changes reach the model.
#include "ModelFixture.h"

#include "app/model/CloudSync.h"

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// Serializes a Json value as its dump() text, the byte form the fake key-value store keeps.
QByteArray json(const Json& value) { return QByteArray::fromStdString(value.dump()); }

// Builds a camera profile with only id and display name set; every other field keeps its default.
CameraProfile camera(const std::string& id, const std::string& name)
{
    CameraProfile p;
    p.id = id;
    p.displayName = name;
    return p;
}

TEST(CloudPrefs, RemoteChangeMergesAppearanceAndNewCamerasButKeepsTheTemplateOfConfiguredLibraries)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    // Queuing one folder answer lets addLibrary succeed, so a library is configured and the remote
    // path template below must be ignored.
    fakes.folderChooser->answers = {{QString::fromStdString(makeFolder("lib").string())}};
    ASSERT_TRUE(model->registry().addLibrary());
    model->registry().seedConfig([](AppConfig& c) { c.customProfiles = {camera("cam.a", "Mine")}; });
    model->registry().saveConfig();
    const PathTemplate local = model->registry().config().pathTemplate;
    // Recording the push count before the remote change lets the test prove that merging writes
    // nothing back.
    const int pushesBefore = fakes.keyValueStore->setCount;

    // The remote change carries an appearance, a cam.a that clashes with the local profile, a new
    // cam.b, and a different template.
    fakes.keyValueStore->changeExternally(
        {{"vesk.appearance", "dark"}},
        {{"vesk.customProfiles", json(toJson(std::vector<CameraProfile>{camera("cam.a", "Theirs"), camera("cam.b", "B/2")}))},
         {"vesk.pathTemplate", json(PathTemplate({PathComponent::fullDate}).toJson())}});

    EXPECT_EQ(model->appearance(), AppState::Appearance::dark);
    ASSERT_EQ(model->registry().config().customProfiles.size(), 2u);
    // The local cam.a wins over the remote one, while the new cam.b is added with its slash turned
    // into an underscore.
    EXPECT_EQ(model->registry().config().customProfiles[0].displayName, "Mine");
    EXPECT_EQ(model->registry().config().customProfiles[1].displayName, "B_2");
    EXPECT_EQ(model->registry().config().pathTemplate, local);
    // The merged profiles must also reach the saved config file, not just memory.
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).customProfiles.size(), 2u);
    EXPECT_EQ(fakes.keyValueStore->setCount, pushesBefore) << "merging never pushes";

    fakes.keyValueStore->changeExternally({{"vesk.appearance", "Dark"}}, {});
    EXPECT_EQ(model->appearance(), AppState::Appearance::dark);
    // Unparsable profile JSON leaves the two profiles unchanged, while the appearance in the same
    // change still applies.
    fakes.keyValueStore->changeExternally({{"vesk.appearance", "light"}}, {{"vesk.customProfiles", "not json"}});
    EXPECT_EQ(model->appearance(), AppState::Appearance::light);
    EXPECT_EQ(model->registry().config().customProfiles.size(), 2u);
}

TEST(CloudPrefs, RemoteTemplateIsAdoptedWhileNoLibraryIsConfigured)
{
    FakeServices fakes;
    const PathTemplate remote({PathComponent::yearMonth, PathComponent::camera});
    fakes.keyValueStore->datas.insert("vesk.pathTemplate", json(remote.toJson()));
    // With no library configured, the stored template is adopted and saved without any push.
    auto model = fakes.makeModel(); // start-up pulls once
    EXPECT_EQ(model->registry().config().pathTemplate, remote);
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).pathTemplate, remote);
    EXPECT_EQ(fakes.keyValueStore->setCount, 0);
}

TEST(CloudSync, PullsOncePerExternalChangeAndNotForItsOwnPush)
{
    FakeKeyValueStore store;
    CloudSync sync(store);
    int pulls = 0;
    std::optional<std::string> seen;
    sync.onRemoteChange = [&](const CloudSync::RemotePrefs& r) {
        ++pulls;
        seen = r.appearance;
    };
    // start pulls once, and each external change pulls once more; the sync's own push below must
    // not trigger a pull.
    sync.start();
    EXPECT_EQ(pulls, 1);
    store.changeExternally({{"vesk.appearance", "dark"}}, {});
    store.changeExternally({{"vesk.appearance", "light"}}, {});
    EXPECT_EQ(pulls, 3);
    EXPECT_EQ(seen, "light");
    sync.push("system", {camera("c", "C")}, PathTemplate::defaultTemplate());
    EXPECT_EQ(pulls, 3);
    EXPECT_EQ(cameraProfilesFromJson(Json::parse(store.datas.value("vesk.customProfiles").toStdString())).size(), 1u);
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
