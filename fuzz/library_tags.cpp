// Music files of any content through the library scanner's tag reader: the first byte picks the
// kind of file the rest claims to be (TagLib chooses its parser by the name's extension).
#include "service/library/TagReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string& scratchFolder()
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/velmara-fuzz-tags-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return made ? std::string(made) : std::string("/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kExtensions[] = {"mp3", "ogg", "opus", "flac", "m4a", "wav"};
    if (size == 0)
        return 0;
    const std::string path = scratchFolder() + "/track." + kExtensions[data[0] % std::size(kExtensions)];
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::string reason;
    if (const auto tags = service::TagReader::read(path, reason))
        (void)service::TagReader::splitGenres(tags->genres);
    if (service::TagReader::picture(path).size() > service::TagReader::kMaxPictureBytes)
        __builtin_trap();
    return 0;
}
