// The host programming application as the module sees it: job parameters, the event log,
// fatal errors (thrown as HostError, which unwinds the operation), failure reports with the
// sockets' verdicts, the user's sector selection, work buffers, supplies and socket states.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "include/DevParms.h"
#include "include/ProgAPI.h"

namespace sim {

class Board;

// A fatal error raised by the module through ExceptionThrow.
class HostError : public std::runtime_error {
public:
    HostError(u32 code, u16 line, std::string file, std::string message);
    u32 code;
    u16 line;
    std::string file;
    std::string message;  // empty when the module gave none
    bool has_message;
};

struct MisCompareReport {
    AlgorithmTypes::DEV_OP_E op;
    u8 mask;
    u32 address;
    u16 data;
};

class Host final : public FlashProgAPI {
public:
    explicit Host(Board& board);
    ~Host();

    // ---- FlashProgAPI ---------------------------------------------------------------------
    void VccSet(u16 level, bool apply) override;
    void VppSet(u16 level, bool apply) override;
    void VccqSet(u16 level, bool apply) override;
    void PinLevelSet(u32 pin, u32 level, u32 reserved1, u32 reserved2) override;
    int SysEvtChk() override { return m_abort ? 1 : 0; }
    void PinModeSet(u32 pin, u32 mode, u32 level) override;
    void LongDelay(u32 time) override;
    void ShortDelay(u32 time) override;
    volatile void* DevBaseAddrGet() override;
    volatile void* GangSktBaseAddrGet() override;
    volatile void* ExpDataRegAddrGet() override;
    volatile void* CmpMaskRegAddrGet() override;
    volatile void* SingleSktBaseAddrGet() override;
    const char* InfoStringGet(int index) override;
    bool JobFlagGet(int index) override;
    void PinGroupInit(int group) override;
    bool MisCompare(DEV_OP_E op, u8 socket_mask, u32 address, u16 data) override;
    bool SectorEnableGet(int op_class, u32 sector) override;
    void SectorEnableSet(int op_class, u32 sector, bool enable) override;
    void HWOptionSet(int option) override;
    void* MemAlloc(u32 size) override;
    void MemFree(void* buffer) override;
    bool SFValueGet(const char* name, u32* value) override;
    bool SFStringGet(const char* name, char** value) override;
    void EvtLogPost(const char* text) override;
    bool PinQuery(u32 pin) override;
    void ExceptionThrow(u32 code, u16 line, const char* file, const char* message) override;
    void SocketStateSet(int state, int socket) override;
    int SocketStateGet(int socket) override;
    const int* CurrentOpGet() override { return m_current_op; }
    u32 DataBufGet(void** buffer) override;
    u32 ImageBufGet(u32 offset, u8** data, u32 length) override;
    void ImagePageInfoReset(int reserved) override;
    bool ImagePageInfoNext(ImagePageInfo* info) override;
    void ReadStageSet(int stage) override;
    volatile void* FPGARegAddrGet(int id) override;
    void BBScanStateSet(int state) override;
    void SignalsEnable(bool enable) override;
    void SectorSelectCommit() override;
    int JobTypeGet() override { return m_job_type; }
    bool MassStorageCmd(int cmd, u64* arg1, u64* arg2, u64* arg3) override;

    // ---- the job, as a test or nandjob sets it up --------------------------------------------
    void set_param(const std::string& name, u32 value) { m_values[name] = value; }
    void set_string(const std::string& name, const std::string& value) { m_strings[name] = value; }
    void clear_param(const std::string& name);
    void set_abort(bool on) { m_abort = on; }
    // A host whose ExceptionThrow records the error and returns, as some hosts do.
    void set_errors_return(bool on) { m_errors_return = on; }
    void set_job_flag(int index, bool on) { m_job_flags[index] = on; }
    void set_job_type(int type) { m_job_type = type; }
    void set_current_op(int code) { m_current_op[0] = code; }
    void set_info_string(int index, const std::string& text) { m_info[index] = text; }
    // Answers of MisCompare: the scripted function, or else "go on while a socket remains".
    void set_miscompare_answer(std::function<bool(const MisCompareReport&)> fn) { m_answer = std::move(fn); }
    // MemAlloc answers null from the n-th call on (counting from 1); 0 never fails.
    void fail_mem_alloc_from(u32 n) { m_fail_alloc_from = n; }
    void set_data_buffer_size(u32 bytes);
    // The user's image: the file's bytes and the device's sectors (bus-word ranges, as the device
    // description gives them). The host pads the image with 0xFF to the end of the device and its
    // OTP sectors and hands it out in windows of whole sectors, `window_sectors` at a time.
    void set_image(std::vector<u8> file, const DEVSECTOR* sectors, u32 sector_count, u32 word_bytes,
                   u32 window_sectors = 64);
    // The same with an image that `source` produces on demand, of which the host keeps no copy:
    // source(offset, out, bytes) writes `bytes` bytes of the padded image from `offset`, 0xFF past
    // the file's `file_bytes`. The same offset must always give the same bytes.
    using ImageSource = std::function<void(u64 offset, u8* out, u64 bytes)>;
    void set_image_source(ImageSource source, u64 file_bytes, const DEVSECTOR* sectors, u32 sector_count,
                          u32 word_bytes, u32 window_sectors = 64);
    void clear_image();
    // The padded image given to set_image (empty for an image source).
    const std::vector<u8>& padded_image() const { return m_image; }
    // ImageBufGet answers short from the n-th call on (counting from 1); 0 never.
    void short_image_reads_from(u32 n) { m_short_read_from = n; }
    u32 image_reads() const { return m_image_reads; }
    // The committed selection of a class: `def` for every sector but those listed.
    void set_selection(int op_class, bool def, const std::set<u32>& except = {});
    // For a read: only socket `index` is on, and the single-socket port reads it.
    void set_read_socket(u32 index);
    // The job runs with the streaming controller: MassStorageCmd positions the stream, and a
    // window is offered as streamed (kSrcStreamable) when it holds no OTP sector, each of its
    // sectors is a multiple of 512 bytes and at least 0x2000, and three pages and 512 bytes fit
    // the page RAM. `page_bytes` is the device's page with its spare area; the sectors from
    // `otp_first_sector` on are the OTP area.
    static constexpr u32 kNoOtpSector = 0xFFFFFFFFU;
    void set_streaming(bool on, u32 page_bytes = 0, u32 otp_first_sector = kNoOtpSector);
    // The image address the stream stands at: the next byte it delivers, unselected sectors aside.
    u64 stream_position() const { return m_stream_pos; }

    // ---- what the module did ----------------------------------------------------------------
    const std::vector<std::string>& event_log() const { return m_log; }
    std::string event_log_text() const;
    void clear_event_log() { m_log.clear(); }
    const std::vector<MisCompareReport>& reports() const { return m_reports; }
    void clear_reports() { m_reports.clear(); }
    const std::vector<HostError>& errors() const { return m_errors; }
    // The sectors the module asked SectorEnableGet about, by class, since the last clear.
    const std::set<u32>& asked_sectors(int op_class) { return selection(op_class).asked; }
    void clear_asked_sectors();
    u8 failed_sockets() const { return m_failed; }  // by socket index
    // Socket states are the controller's active mask (socket control register bits 12-15).
    bool socket_active(u32 index) const;
    void set_active_sockets(u32 mask);  // by socket index
    u32 mem_outstanding() const { return static_cast<u32>(m_mem.size()); }
    u32 mem_alloc_calls() const { return m_alloc_calls; }
    struct Supply {
        u16 vcc = 0, vpp = 0, vccq = 0;
    };
    const Supply& supplies() const { return m_supplies; }
    const std::vector<std::string>& supply_order() const { return m_supply_order; }

    // Starts a new job on the same host: verdicts, reports and logs are cleared, every socket is on.
    void new_job();

private:
    Board& m_board;
    std::map<std::string, u32> m_values;
    std::map<std::string, std::string> m_strings;
    std::string m_string_answer;
    std::map<int, bool> m_job_flags;
    std::map<int, std::string> m_info;
    int m_job_type = 1;
    int m_current_op[4] = {JOB_CODE_PROGRAM, 0, 0, 0};
    bool m_abort = false;
    bool m_errors_return = false;
    std::vector<std::string> m_log;
    std::vector<MisCompareReport> m_reports;
    std::vector<HostError> m_errors;
    std::function<bool(const MisCompareReport&)> m_answer;
    u8 m_failed = 0;
    std::vector<u32> m_ale_cle;  // ADX pins made controller outputs since the pin group's set-up
    std::map<void*, std::vector<unsigned char>> m_mem;
    u32 m_alloc_calls = 0;
    u32 m_fail_alloc_from = 0;
    std::vector<unsigned char> m_data_buf;
    void lay_out_image(u64 file_bytes, const DEVSECTOR* sectors, u32 sector_count, u32 word_bytes, u32 window_sectors);
    // `bytes` bytes of the padded image from `at`, from the image or its source.
    void image_bytes(u64 at, u8* out, u64 bytes) const;
    std::vector<u8> m_image;           // padded to the end of the device
    ImageSource m_source;              // or this produces it
    u64 m_image_bytes = 0;             // the padded image's size
    std::vector<u64> m_sector_offset;  // byte offset of each sector, and the end
    std::string m_image_size;          // the file's own size, decimal
    std::vector<u8> m_window;          // refilled for every window
    u32 m_window_sectors = 64;
    u32 m_next_sector = 0;
    u32 m_image_reads = 0;
    u32 m_short_read_from = 0;
    // Per operation class: the committed state is `def` except for the sectors in `flipped`;
    // SectorEnableSet stages changes until the commit.
    struct Selection {
        bool def = true;
        std::set<u32> flipped;
        std::map<u32, bool> staged;
        std::set<u32> asked;
    };
    Selection& selection(int op_class);
    // The committed state, without counting as a question of the module.
    bool selected(int op_class, u32 sector);
    std::map<int, Selection> m_sel;
    // The mass-storage stream: the padded image without the sectors the user left out of class 1
    // (program, verify), then all ones. Walks `bytes` bytes of it from image address `at`,
    // copying them to `out` unless it is null, and answers the address reached.
    u64 stream_walk(u64 at, u64 bytes, u8* out);
    // What the host does at every query and seek: the next 0x2000 bytes into the ring's current half.
    void stream_preload();
    bool streamable(u32 first, u32 count) const;
    bool m_streaming = false;
    u32 m_stream_page_bytes = 0;
    u32 m_otp_first_sector = kNoOtpSector;
    u64 m_stream_pos = 0;
    u64 m_stream_anchor = 0;  // where the last query or seek loaded from
    Supply m_supplies;
    std::vector<std::string> m_supply_order;
};

}  // namespace sim
