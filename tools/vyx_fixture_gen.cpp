// Writes the standard test audio into a folder: one Ogg Vorbis file per clip and one
// bank file ("fixtures.vyxb") holding all of them; and below "projects" a resources
// folder with one whole project ("projects/demo/project.vyxmodel" and its bank).
//
//   vyx_fixture_gen <output folder>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/vyx_fixture_audio.h"
#include "fixtures/vyx_fixture_project.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    std::vector<Vyx::Fixtures::BankClip> clips;
    for (const auto& [name, spec] : Vyx::Fixtures::standardClips()) {
        Vyx::Fixtures::BankClip clip = Vyx::Fixtures::makeClip(name, spec);
        const std::string path = (folder / (name + ".ogg")).string();
        if (clip.ogg.empty() || !Vyx::Fixtures::writeFile(path, clip.ogg)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        clips.push_back(std::move(clip));
    }
    const std::string bankPath = (folder / "fixtures.vyxb").string();
    if (!Vyx::Fixtures::writeBank(bankPath, clips)) {
        std::fprintf(stderr, "cannot write %s\n", bankPath.c_str());
        return 1;
    }
    std::printf("wrote %zu clips and %s\n", clips.size(), bankPath.c_str());

    const std::string documentPath = Vyx::Fixtures::writeProject((folder / "projects").string(), {});
    if (documentPath.empty()) {
        std::fprintf(stderr, "cannot write the demo project below %s\n", (folder / "projects").c_str());
        return 1;
    }
    std::printf("wrote %s\n", documentPath.c_str());
    return 0;
}
