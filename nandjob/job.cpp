/*
 * Turns a TOML job file into a checked Job, or throws JobError at the first problem. LoadJob reads
 * the text, ParseJob builds the Job from it, and CheckFiles then looks at the files it names.
 * Within ParseJob a Reader checks type and range of each value and words the errors, and the
 * device is settled before the other keys because sector, block and page bounds come from
 * job.layout. Rules that join several keys, such as an operation that needs an image, are tested
 * once all keys have been read.
 */
#include "nandjob/job.h"

#include <toml++/toml.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace nandjob {

namespace fs = std::filesystem;

namespace {

// The widest bound given to Reader::Int, whose result is a u32. Keys with a rule of their own pass
// it so that their own message is the one shown.
constexpr u64 kU32Max = 0xFFFFFFFFU;
// The host holds the whole padded image in memory, so a generic device is kept to this size.
constexpr u64 kMaxDeviceBytes = u64{1} << 30;
// Both the highest socket number allowed and the number of sockets made when the job lists none.
constexpr u32 kSockets = 4;

// These lists only decide which keys are accepted. A new key needs an entry here and code that
// reads it, or it is refused as unknown or silently ignored.
constexpr std::string_view kTopKeys[] = {"operations", "image",  "read_to", "controller", "word_order_flag",
                                         "parameters", "select", "device",  "socket"};
constexpr std::string_view kSocketKeys[] = {"number",     "bad_blocks",   "load",     "save",
                                            "fail_erase", "fail_program", "flip_bits"};
constexpr std::string_view kDeviceKeys[] = {"width",           "main_bytes", "spare_bytes",
                                            "pages_per_block", "blocks",     "max_bad_blocks"};
// The [select] keys, by sector class.
constexpr std::string_view kSelectKeys[] = {"erase", "program", "protect"};

// Ties the name used in the job file to its kind. The error text in ParseJob spells the three
// names out, so it must change along with this table.
struct ControllerName {
    std::string_view name;
    ControllerKind kind;
};
constexpr ControllerName kControllers[] = {
    {"standard", ControllerKind::Standard},
    {"accelerated", ControllerKind::Accelerated},
    {"streaming", ControllerKind::Streaming},
};

// v & (v - 1) clears the lowest set bit, so only a power of two leaves 0: 2048 & 2047 is 0, while
// 2112 & 2111 is 2048. Zero has no set bit and is ruled out separately.
bool PowerOfTwo(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

// Gives a type as a phrase with its article, to fit after "expected" and "found". The date, time
// and date-time types share the default.
const char* Named(toml::node_type t) {
    switch (t) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a text";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "true or false";
        default:
            return "a date or time";
    }
}

// A key as TOML writes it: bare when it can be, else quoted.
std::string KeyText(std::string_view key) {
    // An empty key counts as not bare, since TOML can write it only in quotes.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : "\"" + std::string(key) + "\"";
}

// Builds the dotted path shown in errors: "device" and "width" give device.width, and a top-level
// key, whose parent is empty, stands alone.
std::string Member(const std::string& parent, std::string_view key) {
    return parent.empty() ? KeyText(key) : parent + "." + KeyText(key);
}

// Counts from 0, so the first socket in the file appears as socket[0] whatever its number is.
std::string Element(const std::string& parent, std::size_t i) { return parent + "[" + std::to_string(i) + "]"; }

// Reads values out of the parsed file; every failure names the file, the line and the key.
class Reader {
public:
    explicit Reader(std::string file) : m_file(std::move(file)) {}

    // Pass null for `at` when a key is missing or the fault belongs to no single place; the line
    // is then left out. With a node the text reads like "job.toml:12: device.width: must be 8 or
    // 16". Because it does not return, callers may use a value right after the test that guards
    // it.
    [[noreturn]] void Fail(const toml::node* at, const std::string& key, const std::string& what) const {
        std::string where = m_file;
        if (at != nullptr && at->source().begin.line != 0) {
            where += ":" + std::to_string(at->source().begin.line);
        }
        throw JobError(where + ": " + key + ": " + what);
    }

    // Checks names only. The array's length is deduced, so a list of keys can grow without a count
    // to keep in step.
    template <std::size_t N>
    void Keys(const toml::table& t, const std::string& parent, const std::string_view (&known)[N]) const {
        for (auto&& [key, node] : t) {
            if (std::find(std::begin(known), std::end(known), key.str()) == std::end(known)) {
                Fail(&node, Member(parent, key.str()), "unknown key");
            }
        }
    }

    // The type must match exactly, so 8.0 is refused where an integer is wanted. The accessors
    // below rely on this check: as_integer() and its kind give null for another type.
    void Expect(const toml::node& n, toml::node_type t, const std::string& key) const {
        if (n.type() != t) {
            Fail(&n, key, std::string("expected ") + Named(t) + ", found " + Named(n.type()));
        }
    }

    // Both bounds are inclusive, and `hi` must fit in 32 bits for the final cast to keep the
    // value. TOML integers are signed, so a negative one is refused before it is compared as
    // unsigned.
    u32 Int(const toml::node& n, const std::string& key, u64 lo, u64 hi) const {
        Expect(n, toml::node_type::integer, key);
        const std::int64_t v = n.as_integer()->get();
        if (v < 0 || static_cast<u64>(v) < lo || static_cast<u64>(v) > hi) {
            Fail(&n, key,
                 std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
        }
        return static_cast<u32>(v);
    }

    bool Bool(const toml::node& n, const std::string& key) const {
        Expect(n, toml::node_type::boolean, key);
        return n.as_boolean()->get();
    }

    std::string Text(const toml::node& n, const std::string& key) const {
        Expect(n, toml::node_type::string, key);
        return n.as_string()->get();
    }

    const toml::array& Array(const toml::node& n, const std::string& key) const {
        Expect(n, toml::node_type::array, key);
        return *n.as_array();
    }

    const toml::table& Table(const toml::node& n, const std::string& key) const {
        Expect(n, toml::node_type::table, key);
        return *n.as_table();
    }

    // An array of `width` integers, each within its bound.
    template <std::size_t W>
    std::array<u32, W> Tuple(const toml::node& n, const std::string& key, const std::array<u64, W>& hi,
                             const char* shape) const {
        // The length is checked before an element is read, so each element has its bound at the
        // same index. With 64 pages a block, fail_program = [[3, 70]] in the first socket fails as
        // socket[0].fail_program[0][1], because 70 is above 63.
        const toml::array& a = Array(n, key);
        if (a.size() != W) {
            Fail(&n, key, std::string("expected ") + shape);
        }
        std::array<u32, W> out{};
        for (std::size_t i = 0; i < W; ++i) {
            out[i] = Int(a[i], Element(key, i), 0, hi[i]);
        }
        return out;
    }

    // A path, relative to the job file's folder.
    fs::path Path(const toml::node& n, const std::string& key, const fs::path& base) const {
        const std::string text = Text(n, key);
        if (text.empty()) {
            Fail(&n, key, "an empty path");
        }
        // An absolute path in the job replaces `base`, as the path operator / does. Normalising
        // works on the text alone: "out/../a.bin" beside jobs/job.toml becomes jobs/a.bin.
        return (base / text).lexically_normal();
    }

private:
    std::string m_file;
};

// All six keys are required before one is read, which is what lets `at` dereference the lookup.
// The order of reading matters as well: the width gives the word size, the main area bounds the
// spare area, and the block count bounds the bad blocks.
GenericNandGeometry ReadDevice(const Reader& r, const toml::table& t) {
    r.Keys(t, "device", kDeviceKeys);
    for (std::string_view key : kDeviceKeys) {
        if (!t.contains(key)) {
            r.Fail(&t, Member("device", key), "missing: give all six [device] keys or none");
        }
    }
    auto at = [&](std::string_view key) -> const toml::node& { return *t.get(key); };
    GenericNandGeometry g;
    // Read with the full range first, so that a wrong width gets the message naming 8 and 16 and
    // not a numeric range.
    g.width = r.Int(at("width"), "device.width", 0, kU32Max);
    if (g.width != 8 && g.width != 16) {
        r.Fail(&at("width"), "device.width", "must be 8 or 16");
    }
    const u32 word = g.width / 8;
    g.main_bytes = r.Int(at("main_bytes"), "device.main_bytes", 0, kU32Max);
    if (!PowerOfTwo(g.main_bytes) || g.main_bytes < 512 || g.main_bytes > 16384) {
        r.Fail(&at("main_bytes"), "device.main_bytes", "must be a power of two from 512 to 16384");
    }
    // The upper bound follows the main area: 2048 main bytes allow 16 to 512 spare bytes. On a
    // 16-bit bus an odd size is refused next, as half a word cannot be addressed.
    g.spare_bytes = r.Int(at("spare_bytes"), "device.spare_bytes", 16, g.main_bytes / 4);
    if (g.spare_bytes % word != 0) {
        r.Fail(&at("spare_bytes"), "device.spare_bytes", "must be a whole number of 16-bit words");
    }
    g.pages_per_block = r.Int(at("pages_per_block"), "device.pages_per_block", 0, kU32Max);
    if (!PowerOfTwo(g.pages_per_block) || g.pages_per_block < 2 || g.pages_per_block > 4096) {
        r.Fail(&at("pages_per_block"), "device.pages_per_block", "must be a power of two from 2 to 4096");
    }
    g.blocks = r.Int(at("blocks"), "device.blocks", 1, kU32Max);
    // Widening the first factor makes the whole product 64-bit, and the limits above keep it from
    // overflowing. With 64 pages of 2048 + 64 bytes, 1024 blocks make 138412032 bytes and pass,
    // while 8192 blocks make 1107296256 and exceed the limit of 1073741824.
    const u64 bytes = u64{g.blocks} * g.pages_per_block * (g.main_bytes + g.spare_bytes);
    if (bytes > kMaxDeviceBytes) {
        r.Fail(&at("blocks"), "device.blocks",
               std::to_string(g.blocks) + " blocks make " + std::to_string(bytes) +
                   " bytes, more than the simulated board holds (" + std::to_string(kMaxDeviceBytes) + ")");
    }
    // At least one block must remain good, so a device of one block allows 0 here.
    g.max_bad_blocks = r.Int(at("max_bad_blocks"), "device.max_bad_blocks", 0, g.blocks - 1);
    return g;
}

// Parameter names are not checked here, so a misspelt one is stored like the rest. Texts and
// integers go to separate maps by their TOML type: "5" lands in strings and 5 in values. Booleans,
// fractions and negative integers are refused.
void ReadParameters(const Reader& r, const toml::table& t, Job& job) {
    for (auto&& [key, node] : t) {
        const std::string name = Member("parameters", key.str());
        if (node.is_string()) {
            job.strings[std::string(key.str())] = node.as_string()->get();
        } else if (node.is_integer()) {
            job.values[std::string(key.str())] = r.Int(node, name, 0, kU32Max);
        } else {
            r.Fail(&node, name, std::string("expected a number or a text, found ") + Named(node.type()));
        }
    }
}

void ReadSelect(const Reader& r, const toml::table& t, Job& job) {
    r.Keys(t, "select", kSelectKeys);
    // The position in kSelectKeys is also the index into job.select, so the order of that list
    // must not change. An absent key leaves its entry untouched, while an empty array stores an
    // empty list.
    for (std::size_t cls = 0; cls < std::size(kSelectKeys); ++cls) {
        const toml::node* n = t.get(kSelectKeys[cls]);
        if (n == nullptr) {
            continue;
        }
        const std::string key = Member("select", kSelectKeys[cls]);
        std::vector<SectorRange> ranges;
        const toml::array& a = r.Array(*n, key);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::string k = Element(key, i);
            // Sector numbers start at 0 and both ends are inclusive: with 1024 sectors [0, 1023]
            // selects all of them and [5, 5] selects one.
            const u64 last = job.layout.sectors - 1U;
            const auto [first, end] = r.Tuple<2>(a[i], k, {last, last}, "[first, last]");
            if (first > end) {
                r.Fail(&a[i], k,
                       "the first sector " + std::to_string(first) + " lies after the last " + std::to_string(end));
            }
            ranges.push_back({first, end});
        }
        job.select[cls] = std::move(ranges);
    }
}

// Needs job.layout and job.file to be set already, the first for the block and page bounds and the
// second for relative paths. Apart from the number, each key may be absent and then leaves its
// default in the SocketSpec.
SocketSpec ReadSocket(const Reader& r, const toml::node& n, const std::string& key, const Job& job) {
    const toml::table& t = r.Table(n, key);
    r.Keys(t, key, kSocketKeys);
    const DeviceLayout& l = job.layout;
    const u64 last_block = l.blocks() - 1U;
    const u64 last_page = l.chips.pages_per_block - 1U;
    const fs::path base = job.file.parent_path();
    SocketSpec s;
    // Kept because the sockets are sorted later; the index in this key still points to the entry's
    // place in the file when an output or file check fails.
    s.key = key;
    const toml::node* number = t.get("number");
    if (number == nullptr) {
        r.Fail(&t, Member(key, "number"), "missing");
    }
    s.number = r.Int(*number, Member(key, "number"), 1, kSockets);
    if (const toml::node* v = t.get("bad_blocks")) {
        const std::string k = Member(key, "bad_blocks");
        const toml::array& a = r.Array(*v, k);
        for (std::size_t i = 0; i < a.size(); ++i) {
            s.bad_blocks.push_back(r.Int(a[i], Element(k, i), 0, last_block));
        }
    }
    if (const toml::node* v = t.get("load")) {
        s.load = r.Path(*v, Member(key, "load"), base);
    }
    if (const toml::node* v = t.get("save")) {
        s.save = r.Path(*v, Member(key, "save"), base);
    }
    if (const toml::node* v = t.get("fail_erase")) {
        const std::string k = Member(key, "fail_erase");
        const toml::array& a = r.Array(*v, k);
        for (std::size_t i = 0; i < a.size(); ++i) {
            s.faults.fail_erase.insert(r.Int(a[i], Element(k, i), 0, last_block));
        }
    }
    if (const toml::node* v = t.get("fail_program")) {
        const std::string k = Member(key, "fail_program");
        const toml::array& a = r.Array(*v, k);
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The page counts within its block, not across the device, so its bound is the pages
            // of one block less one.
            const auto [block, page] = r.Tuple<2>(a[i], Element(k, i), {last_block, last_page}, "[block, page]");
            s.faults.fail_program.insert({block, page});
        }
    }
    if (const toml::node* v = t.get("flip_bits")) {
        const std::string k = Member(key, "flip_bits");
        const toml::array& a = r.Array(*v, k);
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The bounds must stand in the order of the names: block, page, byte within the page,
            // and bit 0 to 7.
            const auto [block, page, byte, bit] = r.Tuple<4>(
                a[i], Element(k, i), {last_block, last_page, l.chips.page_bytes() - 1U, 7}, "[block, page, byte, bit]");
            s.faults.flip_bits.push_back({block, page, byte, bit});
        }
    }
    return s;
}

// Two entries may not claim the same number. `seen` maps a number to its index in file order so
// that the error can name the earlier entry, which is why the check comes before the sort. Entries
// 3 and 1 in the file end up as 1 and 3.
void ReadSockets(const Reader& r, const toml::node& n, Job& job) {
    const toml::array& a = r.Array(n, "socket");
    std::map<u32, std::size_t> seen;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string key = Element("socket", i);
        SocketSpec s = ReadSocket(r, a[i], key, job);
        if (seen.count(s.number) != 0) {
            // as_table() cannot be null here, nor can the number be missing, because ReadSocket
            // has already refused both.
            r.Fail(a[i].as_table()->get("number"), Member(key, "number"),
                   "socket " + std::to_string(s.number) + " is already socket[" + std::to_string(seen[s.number]) + "]");
        }
        seen[s.number] = i;
        job.sockets.push_back(std::move(s));
    }
    std::sort(job.sockets.begin(), job.sockets.end(),
              [](const SocketSpec& x, const SocketSpec& y) { return x.number < y.number; });
}

// Two outputs in one file would leave only the one written last.
void CheckOutputsApart(const Reader& r, const Job& job) {
    // The map goes from a path to the key that claimed it first; emplace leaves an existing entry
    // alone, so a clash can name both keys.
    std::map<fs::path, std::string> outputs;
    auto claim = [&](const fs::path& p, const std::string& key) {
        if (p.empty()) {
            return;
        }
        // Made absolute and normalised so that two spellings of one path meet: "out.bin" and
        // "./out.bin" have the same entry. The comparison is of text only.
        const fs::path where = fs::absolute(p).lexically_normal();
        auto [it, fresh] = outputs.emplace(where, key);
        if (!fresh) {
            r.Fail(nullptr, key, "\"" + p.string() + "\" is also written by " + it->second);
        }
    };
    claim(job.read_to, "read_to");
    for (const SocketSpec& s : job.sockets) {
        claim(s.save, Member(s.key, "save"));
    }
}

std::string FileText(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

// Answers a reference into the kOperations table, so it stays valid. An op without an entry gets
// the first one.
const OperationInfo& Info(Operation op) {
    for (const OperationInfo& i : kOperations) {
        if (i.op == op) {
            return i;
        }
    }
    return kOperations[0];
}

bool Job::has(Operation op) const { return std::find(operations.begin(), operations.end(), op) != operations.end(); }

bool Job::uses_image() const {
    return std::any_of(operations.begin(), operations.end(), [](Operation op) { return Info(op).uses_image; });
}

// Opens no file: `file` only names the source in errors and gives the folder that relative paths
// start from. A test can therefore pass text directly, and input files need not exist until
// CheckFiles runs.
Job ParseJob(std::string_view text, const fs::path& file, const DeviceLayout& build_device) {
    const Reader r(file.string());
    toml::table root;
    try {
        // Syntax errors carry line and column, unlike those from Reader, which carry the line
        // alone. They are turned into JobError so that callers have one type to catch.
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        throw JobError(file.string() + ":" + std::to_string(e.source().begin.line) + ":" +
                       std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
    }
    r.Keys(root, "", kTopKeys);

    Job job;
    job.file = file;
    const fs::path base = file.parent_path();
    // The device first: the ranges of every other key depend on it.
    job.layout = build_device;
    if (const toml::node* n = root.get("device")) {
        job.device = ReadDevice(r, r.Table(*n, "device"));
        // Replaces the build device's layout as a whole; the two are not mixed.
        job.layout = GenericLayout(*job.device);
    }

    const toml::node* ops = root.get("operations");
    if (ops == nullptr) {
        r.Fail(nullptr, "operations", "missing");
    }
    const toml::array& list = r.Array(*ops, "operations");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string key = Element("operations", i);
        const std::string name = r.Text(list[i], key);
        const auto known = std::find_if(std::begin(kOperations), std::end(kOperations),
                                        [&](const OperationInfo& o) { return name == o.name; });
        // The list of known names is built from kOperations, so the message follows that table by
        // itself.
        if (known == std::end(kOperations)) {
            std::string names;
            for (const OperationInfo& o : kOperations) {
                names += names.empty() ? "" : ", ";
                names += o.name;
            }
            std::string why = "unknown operation \"";
            why.append(name).append("\" (known: ").append(names).append(")");
            r.Fail(&list[i], key, why);
        }
        // Order and repeats are kept as written in the file.
        job.operations.push_back(known->op);
    }

    if (const toml::node* n = root.get("image")) {
        job.image = r.Path(*n, "image", base);
    }
    if (const toml::node* n = root.get("read_to")) {
        job.read_to = r.Path(*n, "read_to", base);
    }
    if (const toml::node* n = root.get("controller")) {
        const std::string name = r.Text(*n, "controller");
        const auto known = std::find_if(std::begin(kControllers), std::end(kControllers),
                                        [&](const ControllerName& c) { return name == c.name; });
        if (known == std::end(kControllers)) {
            r.Fail(n, "controller", "\"" + name + "\" is none of \"standard\", \"accelerated\" and \"streaming\"");
        }
        // Without the key the Job keeps its default controller.
        job.controller = known->kind;
    }
    if (const toml::node* n = root.get("word_order_flag")) {
        job.word_order_flag = r.Bool(*n, "word_order_flag");
    }
    if (const toml::node* n = root.get("parameters")) {
        ReadParameters(r, r.Table(*n, "parameters"), job);
    }
    if (const toml::node* n = root.get("select")) {
        ReadSelect(r, r.Table(*n, "select"), job);
    }
    if (const toml::node* n = root.get("socket")) {
        ReadSockets(r, *n, job);
    }
    // Covers a missing key as well as an empty array: sockets 1 to 4 are made with default
    // settings. Their `key` stays empty, which does no harm because they have no paths or faults
    // that an error would have to name.
    if (job.sockets.empty()) {
        for (u32 number = 1; number <= kSockets; ++number) {
            SocketSpec s;
            s.number = number;
            job.sockets.push_back(std::move(s));
        }
    }

    // Runs after all keys are read, so the order of keys in the file does not matter. The message
    // names the first operation in the list that needs the image.
    for (Operation op : job.operations) {
        if (Info(op).uses_image && job.image.empty()) {
            r.Fail(nullptr, "image", std::string("missing: \"") + Info(op).name + "\" needs an image");
        }
    }
    if (job.has(Operation::Read) && job.read_to.empty()) {
        r.Fail(nullptr, "read_to", "missing: \"read\" needs a file to read to");
    }
    CheckOutputsApart(r, job);
    return job;
}

// Looks at the disk before the job runs, so that a wrong path or size shows up early. It opens and
// creates nothing, and stops at the first problem by throwing.
void CheckFiles(const Job& job) {
    const std::string prefix = job.file.string() + ": ";
    // Always throws, so the code after a call to it runs only when its test has passed.
    auto fail = [&](const std::string& key, const fs::path& p, const std::string& what) {
        throw JobError(prefix + key + " " + FileText(p) + ": " + what);
    };
    auto input = [&](const std::string& key, const fs::path& p) -> u64 {
        std::error_code ec;
        // The form with an error code does not throw, so a failure can be reported as a JobError
        // with its key and path.
        const fs::file_status st = fs::status(p, ec);
        if (!fs::exists(st)) {
            fail(key, p, "no such file");
        }
        if (!fs::is_regular_file(st)) {
            fail(key, p, "not a plain file");
        }
        const u64 size = fs::file_size(p, ec);
        if (ec) {
            fail(key, p, ec.message());
        }
        return size;
    };
    auto output = [&](const std::string& key, const fs::path& p) {
        // Made absolute first because a bare name such as "out.bin" has an empty parent, which
        // would not count as a folder.
        const fs::path folder = fs::absolute(p).parent_path();
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            fail(key, p, "no folder " + FileText(folder));
        }
        // A missing file passes, since it will be created; so does an existing plain file.
        if (fs::is_directory(p, ec)) {
            fail(key, p, "a folder, not a file");
        }
    };

    const DeviceLayout& l = job.layout;
    if (!job.image.empty()) {
        const u64 size = input("image", job.image);
        // An image may be shorter than the device but not longer. A chip file to load, below, must
        // match the size exactly.
        if (size > l.image_bytes) {
            fail("image", job.image,
                 std::to_string(size) + " bytes, more than the device's " + std::to_string(l.image_bytes));
        }
    }
    if (!job.read_to.empty()) {
        output("read_to", job.read_to);
    }
    for (const SocketSpec& s : job.sockets) {
        if (!s.load.empty()) {
            const u64 size = input(Member(s.key, "load"), s.load);
            if (size != l.chip_file_bytes()) {
                fail(Member(s.key, "load"), s.load,
                     std::to_string(size) + " bytes, but a chip file of this device has " +
                         std::to_string(l.chip_file_bytes()));
            }
        }
        if (!s.save.empty()) {
            output(Member(s.key, "save"), s.save);
        }
    }
}

// Answers a Job that has passed both the text and the file checks. Each failure arrives as a
// JobError, which the command line turns into its bad-input status.
Job LoadJob(const fs::path& file, const DeviceLayout& build_device) {
    // Binary mode hands the parser the bytes as they are in the file.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // The stream does not say why it failed to open, so a second look tells a missing file
        // from an unreadable one.
        throw JobError(file.string() + ": " + (fs::exists(file, ec) ? "cannot be read" : "no such file"));
    }
    std::ostringstream text;
    // An empty file gives an empty text, which parses as an empty table and then fails for want of
    // operations.
    text << in.rdbuf();
    Job job = ParseJob(text.str(), file, build_device);
    CheckFiles(job);
    return job;
}

}  // namespace nandjob
