// Checks the three shared libraries from the outside: each exports exactly
// its list, binds calls to its own functions inside itself (no dynamic
// relocation against its own kx symbols), and three of them loaded into one
// process keep three separate cores.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct LibraryCase {
    const char* name;
    const char* path;
    const char* exportLists;  // '|'-separated list files
};

// The upper-case names are macros that the build must define as string literals. A library's
// exports may be spread over several list files.
const LibraryCase kLibraries[] = {
    {"kxmarker700", KXMARKER700_PATH, KXMARKER700_EXPORTS},
    {"kxcalib700", KXCALIB700_PATH, KXCALIB700_EXPORTS},
    {"kxview700", KXVIEW700_PATH, KXVIEW700_EXPORTS},
};

// A file that cannot be opened gives an empty vector, which readDynamicSymbols reports through its
// size check.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes because a field may lie at an unaligned address. The result is zero when offset
// + sizeof(T) exceeds the file size: in 64 bytes, an 8-byte field at 56 is read and one at 60
// gives 0. The bytes are taken in host order, so the host must be little-endian too.
template <class T>
T get(const std::vector<uint8_t>& b, uint64_t offset)
{
    T v{};
    if (offset + sizeof(T) <= b.size())
        std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

// Stops at the terminating zero or at the end of the file; an offset past the end gives an empty
// string.
std::string cstr(const std::vector<uint8_t>& b, uint64_t offset)
{
    std::string s;
    while (offset < b.size() && b[offset] != 0)
        s += static_cast<char>(b[offset++]);
    return s;
}

// The dynamic symbol table of a 64-bit little-endian ELF file, read directly.
struct DynamicSymbols {
    std::set<std::string> defined;      // global or weak, defined in the file
    std::set<std::string> relocated;    // named by a dynamic relocation
};

DynamicSymbols readDynamicSymbols(const std::string& path)
{
    DynamicSymbols out;
    const std::vector<uint8_t> b = readFile(path);
    EXPECT_GE(b.size(), 64u) << path;
    // EXPECT_GE only records a failure and goes on, so the size is tested again before the header
    // is touched. Byte 4 is the ELF class, 2 for 64-bit. The literal is split because "\x7fELF"
    // would take the E as a further hex digit.
    if (b.size() < 64 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 2)
        return out;
    // Where the section header table starts, the size of one entry and the number of entries.
    const uint64_t shoff = get<uint64_t>(b, 0x28);
    const uint16_t shentsize = get<uint16_t>(b, 0x3A);
    const uint16_t shnum = get<uint16_t>(b, 0x3C);
    struct Section { uint32_t type; uint64_t offset, size; uint32_t link; uint64_t entsize; };
    std::vector<Section> sections;
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t h = shoff + uint64_t(i) * shentsize;
        sections.push_back({get<uint32_t>(b, h + 4), get<uint64_t>(b, h + 24), get<uint64_t>(b, h + 32),
                            get<uint32_t>(b, h + 40), get<uint64_t>(b, h + 56)});
    }
    for (size_t s = 0; s < sections.size(); ++s) {
        if (sections[s].type != 11)  // SHT_DYNSYM
            continue;
        const Section& sym = sections[s];
        // A symbol table's link field is the index of its string table; at() throws on a bad
        // index, which fails the test.
        const Section& str = sections.at(sym.link);
        std::vector<std::string> names;
        // A 64-bit symbol entry takes 24 bytes; an incomplete one at the end is ignored.
        for (uint64_t e = 0; e + 24 <= sym.size; e += 24) {
            const uint64_t at = sym.offset + e;
            const std::string name = cstr(b, str.offset + get<uint32_t>(b, at));
            // Nameless entries are kept as well, so that a position in `names` equals the symbol
            // index the relocations use.
            names.push_back(name);
            // The binding is the upper half of the byte: 0x12 gives 1, global, while 2 is weak.
            // Section index 0 marks a symbol the library imports, which is not an export.
            const uint8_t bind = get<uint8_t>(b, at + 4) >> 4;
            const uint16_t shndx = get<uint16_t>(b, at + 6);
            if (!name.empty() && shndx != 0 && (bind == 1 || bind == 2))
                out.defined.insert(name);
        }
        for (const Section& rel : sections) {
            if (rel.type != 4 || rel.link != s)  // SHT_RELA against .dynsym
                continue;
            for (uint64_t e = 0; e + 24 <= rel.size; e += 24) {
                // The upper 32 bits of the info field hold the symbol index: 0x0000000500000007
                // names symbol 5. Index 0 means a relocation without a symbol.
                const uint64_t index = get<uint64_t>(b, rel.offset + e + 8) >> 32;
                if (index != 0 && index < names.size())
                    out.relocated.insert(names[index]);
            }
        }
    }
    return out;
}

std::set<std::string> expectedExports(const std::string& lists)
{
    std::set<std::string> names;
    std::stringstream files(lists);
    std::string file;
    while (std::getline(files, file, '|')) {
        std::ifstream in(file);
        EXPECT_TRUE(in.good()) << file;
        std::string line;
        while (std::getline(in, line)) {
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#')
                continue;
            // Trims both ends, so lists with Windows line ends work: "  kxInit \r" has its first
            // character at 2 and its last at 7, giving the 6 characters "kxInit". A remark after a
            // name would become part of it.
            names.insert(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
        }
    }
    return names;
}

TEST(SharedLibraries, ExportExactlyTheirLists)
{
    for (const LibraryCase& lib : kLibraries) {
        SCOPED_TRACE(lib.name);
        const DynamicSymbols symbols = readDynamicSymbols(lib.path);
        // Comparing whole sets catches a missing export as well as an extra one.
        EXPECT_EQ(symbols.defined, expectedExports(lib.exportLists));
        // Internal helpers of the core never leak.
        EXPECT_EQ(symbols.defined.count("svdcmp"), 0u);
        EXPECT_EQ(symbols.defined.count("kxPythag"), 0u);
    }
}

TEST(SharedLibraries, BindTheirOwnFunctionsInternally)
{
    for (const LibraryCase& lib : kLibraries) {
        SCOPED_TRACE(lib.name);
        const DynamicSymbols symbols = readDynamicSymbols(lib.path);
        for (const std::string& name : symbols.relocated) {
            // Only a kx name that the library itself defines counts. A relocation against such a
            // name would let the loader bind the call to a function of the same name in another
            // library.
            const bool own = name.rfind("kx", 0) == 0 && symbols.defined.count(name) != 0;
            EXPECT_FALSE(own) << "dynamic relocation against own symbol " << name;
        }
    }
}

TEST(SharedLibraries, ThreeLibrariesInOneProcessKeepSeparateCores)
{
    // All handles stay open until the end, so the three libraries are loaded together and an
    // address cannot be used again by a later one.
    std::vector<void*> handles;
    std::set<void*> createImage;
    for (const LibraryCase& lib : kLibraries) {
        // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL
        // keeps each library's symbols from serving the others.
        void* handle = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        handles.push_back(handle);
        void* fn = dlsym(handle, "kxCreateImage");
        ASSERT_NE(fn, nullptr) << lib.name;
        Dl_info info{};
        // dladdr names the file that holds the address. The paths are compared as text, so the
        // macro must spell the path as the loader reports it.
        ASSERT_NE(dladdr(fn, &info), 0);
        EXPECT_STREQ(info.dli_fname, lib.path) << "kxCreateImage of " << lib.name << " lives elsewhere";
        createImage.insert(fn);
        EXPECT_EQ(dlsym(handle, "svdcmp"), nullptr);
    }
    // A core shared by two libraries would put the same address into the set twice and leave fewer
    // than 3.
    EXPECT_EQ(createImage.size(), 3u);
    for (void* handle : handles)
        dlclose(handle);
}

}  // namespace
