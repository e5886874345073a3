// The OTP area of this build's device: both command sets, the selection, and protection.
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

// Runs the engine's OTP program, verify, read, protect and blank check on four chips and checks
// the chip contents, the commands seen on bus 0 and the host's reports. The fixture powers up with
// no sector selected; a test then selects sectors and hands the engine a window over m_data.
// Sector 4096 is OTP page 2, so sector s is page s - 4094. With "MT29FCMD" set, ordinary commands
// between two SetFeatures replace the dedicated OTP ones.
constexpr u32 kFirstOtpSector = 4096;
constexpr u32 kPageBytes = 2112;

class Otp : public EngineBoard {
protected:
    void SetUp() override {
        InsertChips(0x0F, {}, 0x1);
        host.set_selection(SECTOR_CLASS_PROGRAM, false);  // only what a test selects
        Start().PowerUp();
        // Drops the power-up commands. The tests count commands and look at the first one, so they
        // must see only their own operations.
        Bus(0).clear();
    }
    // A window over OTP sectors 4096 to 4096 + n - 1 with distinct page data.
    ImagePageInfo Window(u32 n) {
        // Refills the shared buffer, which also undoes any byte a test changed. Earlier windows
        // point into the same vector, and a larger n may reallocate it and leave them dangling.
        m_data.assign(u64{n} * kPageBytes, 0);
        for (u64 i = 0; i < m_data.size(); ++i) {
            // The quotient term keeps pages apart: i * 7 alone repeats every four pages, as 4 *
            // 2112 * 7 is a multiple of 256. With it, page 0 starts with 0 and page 4 with 4.
            m_data[i] = static_cast<u8>(i * 7 + i / kPageBytes);
        }
        ImagePageInfo ipi;
        ipi.beg_data_p = m_data.data();
        // The end pointer is inclusive, the last byte and not one past it, so n must be at least
        // 1.
        ipi.end_data_p = m_data.data() + m_data.size() - 1;
        ipi.beg_blk = kFirstOtpSector;
        ipi.num_blks = n;
        return ipi;
    }
    std::vector<u8> m_data;
};

TEST_F(Otp, OnlySelectedSectorsAreProgrammedWithTheirOwnData) {
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {4100, 4101});
    ImagePageInfo ipi = Window(6);
    EXPECT_EQ(Engine().ProgramOTP(ipi), ALG_OK);
    // Sector 4100 is OTP page 6; its data starts 4 pages into the window.
    const std::vector<u8> expect6(m_data.begin() + 4 * kPageBytes, m_data.begin() + 5 * kPageBytes);
    const std::vector<u8> expect7(m_data.begin() + 5 * kPageBytes, m_data.begin() + 6 * kPageBytes);
    EXPECT_EQ(Chip(1).read_otp_page(6), expect6);
    EXPECT_EQ(Chip(3).read_otp_page(7), expect7);
    const std::vector<u8> erased(kPageBytes, 0xFF);
    // Page 5 is sector 4099, inside the window but not selected, so it must stay erased.
    EXPECT_EQ(Chip(0).read_otp_page(5), erased);
    // The dedicated commands without "MT29FCMD".
    const std::vector<u32> cmds = Bus(0).commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::OtpProgram}), 2);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::SetFeatures}), 0);

    ImagePageInfo again = Window(6);
    EXPECT_EQ(Engine().VerifyOTP(again), ALG_OK);
    std::vector<u8> readback(6 * kPageBytes, 0);
    ImagePageInfo rd = again;
    // Same sectors as the verify, but the data goes to a separate buffer. Sector 4100 must land at
    // byte 4 * 2112 = 8448, its place in the window, not packed to the front.
    rd.beg_data_p = readback.data();
    rd.end_data_p = readback.data() + readback.size() - 1;
    EXPECT_EQ(Engine().ReadOTP(rd), ALG_OK);
    EXPECT_TRUE(std::equal(expect6.begin(), expect6.end(), readback.begin() + 4 * kPageBytes));
}

TEST_F(Otp, ASelectedSectorPastTheWindowsDataIsAnError) {
    // The window names two sectors but holds the data of one: the second is neither skipped nor
    // read past the buffer.
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {4097});
    ImagePageInfo ipi = Window(2);
    // Bytes 0 to 2111 cover sector 4096 alone; sector 4097 would need bytes 2112 to 4223.
    ipi.end_data_p = m_data.data() + kPageBytes - 1;
    EXPECT_EQ(EXPECT_HOST_ERROR(Engine().ProgramOTP(ipi), 553).message, "OTP sector 4097 has no data in the window");
    EXPECT_EQ(EXPECT_HOST_ERROR(Engine().VerifyOTP(ipi), 553).message, "OTP sector 4097 has no data in the window");
}

TEST_F(Otp, TheFeatureSetEntersAndLeavesOtpMode) {
    // The engine is already up and is not initialized again, so the parameter has to take effect
    // when the operation runs.
    host.set_param("MT29FCMD", 1);
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {4096});
    ImagePageInfo ipi = Window(1);
    EXPECT_EQ(Engine().ProgramOTP(ipi), ALG_OK);
    const std::vector<u32> cmds = Bus(0).commands();
    EXPECT_EQ(cmds.front(), NandCmd::SetFeatures);
    EXPECT_EQ(cmds.back(), NandCmd::SetFeatures);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::ProgramSetup}), 1);
    const std::vector<u8> expect(m_data.begin(), m_data.begin() + kPageBytes);
    EXPECT_EQ(Chip(2).read_otp_page(2), expect);
    // Leaving OTP mode clears the whole feature, on-die ECC with it: the next block that wants
    // ECC must write the feature again.
    Bus(0).clear();
    Engine().SetChipECC(0x0F);
    const std::vector<u32> again = Bus(0).commands();
    // An engine that still took ECC as switched on would send nothing here, and the count would be
    // 0.
    EXPECT_EQ(std::count(again.begin(), again.end(), u32{NandCmd::SetFeatures}), 1);

    // Read and verify with the same set.
    Bus(0).clear();
    ImagePageInfo check = Window(1);
    EXPECT_EQ(Engine().VerifyOTP(check), ALG_OK);
    const std::vector<u32> vcmds = Bus(0).commands();
    EXPECT_EQ(std::count(vcmds.begin(), vcmds.end(), u32{NandCmd::OtpRead}), 0);
    EXPECT_EQ(std::count(vcmds.begin(), vcmds.end(), u32{NandCmd::ReadMainArray}), 1);
    // The return code alone does not prove a match: a verify can report a mismatch and still end
    // with ALG_OK when the host goes on.
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(Otp, TheFeatureSetLocksTheAreaToo) {
    host.set_param("MT29FCMD", 1);
    host.set_selection(SECTOR_CLASS_PROTECT, false, {4096});
    EXPECT_EQ(Engine().Protect(), ALG_OK);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).otp_locked()) << d;
    }
    const std::vector<u32> cmds = Bus(0).commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::OtpProtect}), 0);
    // The lock itself goes out as one ordinary program; the dedicated protect command is not used.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::ProgramSetup}), 1);
}

TEST_F(Otp, AMismatchFailsThatSocketAlone) {
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {4097});
    // Socket index 2 gets other data than the rest.
    host.set_active_sockets(0xB);
    ImagePageInfo ipi = Window(2);
    ASSERT_EQ(Engine().ProgramOTP(ipi), ALG_OK);
    host.set_active_sockets(0x4);
    ImagePageInfo other = Window(2);
    // Must come after Window(), which rewrites the buffer. Byte 2112 + 10 lies in the window's
    // second page, sector 4097.
    m_data[kPageBytes + 10] ^= 0x02;
    ASSERT_EQ(Engine().ProgramOTP(other), ALG_OK);
    host.set_active_sockets(0xF);
    // Restores the original pattern, so indexes 0, 1 and 3 match and only index 2 differs.
    ImagePageInfo again = Window(2);
    EXPECT_EQ(Engine().VerifyOTP(again), ALG_OK) << "the host went on";
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(host.reports()[0].mask, 0x4);
    // Block 0, page 3, column 0, word 5 (byte 10 of the x16 page).
    EXPECT_EQ(host.reports()[0].address, (3U | (0U << 12)) + 5U);
}

TEST_F(Otp, ProtectLocksTheAreaAndALockedAreaRefusesAProgram) {
    host.set_selection(SECTOR_CLASS_PROTECT, false);
    EXPECT_EQ(Engine().Protect(), ALG_OK);
    EXPECT_FALSE(Chip(0).otp_locked()) << "nothing selected: nothing sent";
    // One selected sector is enough to lock the area: 4110 is chosen here, yet the program of 4096
    // below is refused.
    host.set_selection(SECTOR_CLASS_PROTECT, false, {4110});
    EXPECT_EQ(Engine().Protect(), ALG_OK);
    EXPECT_NE(Trace().find("StdNand_MT29FOTP::Protect() Done\n"), std::string::npos);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).otp_locked()) << d;
    }
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {4096});
    ImagePageInfo ipi = Window(1);
    EXPECT_EQ(Engine().ProgramOTP(ipi), ALG_PROGRAM_FAIL) << "every socket failed, so the host stopped";
    EXPECT_TRUE(Logged("MT29OTP pages are protected."));
    ASSERT_FALSE(host.reports().empty());
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(host.reports()[0].mask, 0xF);
}

TEST_F(Otp, ForcedBlankCheckCoversEveryOtpPage) {
    host.set_param("Force OTP Blank Check", 1);
    Engine().Initialize();
    Bus(0).clear();
    EXPECT_EQ(Engine().BlankCheckOTP(), ALG_OK);
    const std::vector<u32> cmds = Bus(0).commands();
    // SetUp left no sector selected, so the 30 reads show that the forced check does not depend on
    // the selection.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), u32{NandCmd::OtpRead}), 30);
    EXPECT_NE(Trace().find("StdNand_MT29FOTP::BlankCheck()  BlankCheck OTP pages finished\n"), std::string::npos);
}

}  // namespace
}  // namespace test
