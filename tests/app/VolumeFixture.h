#pragma once
// A mount table with the root volume and external volumes, and their by-uuid links, for
// VolumeIdentity to read.
#include "ModelFixture.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

struct VolumeFixture {
    std::filesystem::path proc = makeFolder("fixture/proc");
    std::filesystem::path dev = makeFolder("fixture/dev");

    std::vector<std::pair<std::string, std::filesystem::path>> mounted; // as last written
    std::map<std::string, std::string> fsTypes;                         // uuid -> type; ext4 when absent

    void mount(const std::vector<std::pair<std::string, std::filesystem::path>>& volumes) // uuid -> mount point
    {
        mounted = volumes;
        std::string table = "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        int minor = 16;
        std::filesystem::remove_all(dev / "disk/by-uuid");
        std::filesystem::create_directories(dev / "disk/by-uuid");
        for (const auto& [uuid, point] : volumes) {
            const std::string device = "sd" + std::string(1, char('a' + minor / 16));
            table += std::to_string(minor + 20) + " 1 8:" + std::to_string(minor) + " / " + point.string() +
                     " rw,relatime - " + (fsTypes.contains(uuid) ? fsTypes.at(uuid) : std::string("ext4")) +
                     " /dev/" + device + "1 rw\n";
            std::filesystem::create_directory_symlink("../../" + device + "1", dev / "disk/by-uuid" / uuid);
            minor += 16;
        }
        writeFile(proc / "self/mountinfo", table);
    }
    // Drives as folders under base (uuid -> folder), each mounted, for these services to read.
    void mountFolders(const std::filesystem::path& base, const std::vector<std::pair<std::string, std::string>>& drives,
                      Services& services)
    {
        std::vector<std::pair<std::string, std::filesystem::path>> table;
        for (const auto& [uuid, folder] : drives) {
            std::filesystem::create_directories(base / folder);
            table.emplace_back(uuid, base / folder);
        }
        mount(table);
        use(services);
    }
    // A drive plugged in or pulled: the table as it stands, with or without that volume.
    void plug(const std::string& uuid, const std::filesystem::path& point)
    {
        auto volumes = mounted;
        volumes.emplace_back(uuid, point);
        mount(volumes);
    }
    void pull(const std::string& uuid)
    {
        auto volumes = mounted;
        std::erase_if(volumes, [&](const auto& v) { return v.first == uuid; });
        mount(volumes);
    }
    void use(Services& services) const
    {
        services.volumeSources.procRoot = proc;
        services.volumeSources.devRoot = dev;
    }
};

} // namespace vesk::test
