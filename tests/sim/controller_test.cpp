// The simulated controller as the module reaches it: register handles on the simulated bus,
// with a recording package in each socket.
#include <deque>
#include <map>
#include <vector>

#include "platform/cpu.h"
#include "platform/reg.h"
#include "tests/support/sim_fixture.h"

namespace test {
namespace {

using platform::BusAddr;
using platform::Reg16;
using platform::Reg32;
using platform::Reg8;
using sim::Controller;
namespace map = sim::board_map;

// Number by which the host's pin calls and the packages' pin maps both know the chip-enable pin.
constexpr u32 kPinCe = 0x08;

// Records the cycles it is given and answers reads from a script.
struct FakePackage {
    // One write as the package saw it: the state of the two latch lines and the word on the bus.
    // Both flags false means a data cycle. The defaulted equality lets a whole recorded sequence
    // be compared with an expected vector.
    struct Cycle {
        bool cle, ale;
        u16 value;
        bool operator==(const Cycle&) const = default;
    };
    std::vector<Cycle> writes;
    // Holds just the last level given to each pin. The tests look pins up with at(), which throws
    // for a pin that was never driven, so a missing delivery fails too.
    std::map<u32, bool> pins;
    // Consumed from the front, one per read cycle. Once it is empty, fallback answers for as long
    // as the test goes on reading.
    std::deque<u16> answers;
    u16 fallback = 0;
    // Counts read cycles whether they were answered from the script or by fallback, so a test can
    // prove that a socket was not read at all.
    u32 reads = 0;

    void set_pin(u32 pin, bool high) { pins[pin] = high; }
    void write_cycle(bool cle, bool ale, u16 value) { writes.push_back({cle, ale, value}); }
    u16 read_cycle() {
        ++reads;
        if (answers.empty()) {
            return fallback;
        }
        const u16 v = answers.front();
        answers.pop_front();
        return v;
    }
    // Independent of the scripted answers: a package can be busy and still answer with the
    // expected value, which the busy-read counting test relies on.
    bool busy = false;
    bool ready() const { return !busy; }
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// FakePackage. A command cycle of 0x80 prints as "CLE 80" when an expectation fails.
void PrintTo(const FakePackage::Cycle& c, std::ostream* os) {
    *os << (c.cle ? "CLE " : "") << (c.ale ? "ALE " : "") << std::hex << c.value;
}

// Puts a FakePackage in each socket of the simulated board and holds handles on the registers the
// tests use. Writes go in through the host's register addresses, and the tests then check what
// arrived at chip[] or what the registers read back.
class ControllerTest : public SimBoard {
protected:
    ControllerTest() {
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().insert(d, chip[d]);
        }
    }
    // Empties the sockets while the packages still exist: chip[] is destroyed after this body, and
    // the board in the base class later still. A test may already have removed a package itself,
    // as the one with the empty socket does, so a socket can be removed twice.
    ~ControllerTest() override {
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().remove(d);
        }
    }

    Controller& ctl() { return board.controller(); }
    Reg16 HostReg16(int id) { return Reg16(host.FPGARegAddrGet(id)); }
    Reg32 HostReg32(int id) { return Reg32(host.FPGARegAddrGet(id)); }
    // Host registers 0 to 3 hold one data word for each socket, in index order.
    Reg16 DutData(unsigned d) { return HostReg16(static_cast<int>(d)); }
    // Host registers 13 to 16 hold the last word read from sockets 0 to 3.
    Reg16 ReadBack(unsigned d) { return HostReg16(13 + static_cast<int>(d)); }

    // The host calls the driver's pin set-up makes on a non-legacy adapter.
    void WirePins(u32 ale, u32 cle) {
        host.PinGroupInit(16);
        host.PinModeSet(ale, 1, 0);
        host.PinModeSet(cle, 1, 0);
        host.PinModeSet(kPinCe, 1, 1);
        host.PinModeSet(0xBA, 4, 1);
        host.PinModeSet(0xBB, 4, 1);
    }
    // A command or address cycle: the pin's control bit around one port write.
    void Latched(u32 mask, u16 value) {
        ctrl.set_bits(mask, true);
        gang.write(value);
        // Dropping the bit again matters: while it stays set, later port writes would still count
        // as command or address cycles instead of data.
        ctrl.set_bits(mask, false);
    }
    // Forgets the recorded writes but keeps pin levels, scripted answers and read counts.
    void ClearWrites() {
        for (FakePackage& c : chip) {
            c.writes.clear();
        }
    }

    // Indexed by socket index, which runs against the host's socket numbers: index = 4 - number.
    // SocketStateSet with number 1 switches index 3, number 4 switches index 0, and number 2
    // happens to be index 2.
    FakePackage chip[Controller::kSockets];
    // A write to this port reaches the sockets that are on. A read gives no data but a mask with
    // bit d set for each socket d that differs from its expected value; the data itself is left in
    // the read-back registers.
    Reg16 gang{host.GangSktBaseAddrGet()};
    Reg16 single{host.SingleSktBaseAddrGet()};
    Reg16 expdata{host.ExpDataRegAddrGet()};
    // A set bit takes that data bit out of the compare, so 0 compares the full word and ~0x40
    // compares bit 6 alone.
    Reg16 cmpmask{host.CmpMaskRegAddrGet()};
    Reg32 ctrl = HostReg32(4);
    // While this is 0xFFFF, a port write sends each socket the word from its own data register; at
    // 0 the sockets get the written value.
    Reg16 strobe = HostReg16(7);
    // Bits 12 to 15 are the active mask by socket index, and the field from bit 8 selects the
    // socket that the single-socket port reads.
    Reg16 socket_ctrl = HostReg16(6);
    // Bit 0x0100 selects the legacy adapter's wiring, and bit 0x0008 makes each socket compare
    // with its own data register.
    Reg16 nand_mode = HostReg16(26);
    Reg16 mode = HostReg16(5);
};

// ---------------------------------------------------------------------------------------------
// Cycles

TEST_F(ControllerTest, CommandAddressAndDataCyclesForEveryPinAssignment) {
    // For wired pins the mask is 1 << (pin - 0xA0): pin 0xB2 gives bit 18, 0x00040000, and pin
    // 0xBF gives bit 31, 0x80000000. The legacy adapter needs no wiring and has ALE on bit 5 and
    // CLE on bit 4.
    struct Case {
        const char* name;
        u16 version;
        u8 revision;
        bool legacy;
        u32 ale_pin, cle_pin;  // wired through the host's pin modes unless legacy
        u32 ale_mask, cle_mask;
    };
    const Case cases[] = {
        {"standard A5/A4", 0x0008, 0, false, 0xA5, 0xA4, 0x00000020, 0x00000010},
        {"standard B2/B1", 0x0008, 0, false, 0xB2, 0xB1, 0x00040000, 0x00020000},
        {"standard A0/BF", 0x0010, 0, false, 0xA0, 0xBF, 0x00000001, 0x80000000},
        {"accelerated B2/B1", 0xF110, 3, false, 0xB2, 0xB1, 0x00040000, 0x00020000},
        {"accelerated BC/BD", 0xF111, 6, false, 0xBC, 0xBD, 0x10000000, 0x20000000},
        {"Nand-SB BE/BD", 0xF112, 2, false, 0xBE, 0xBD, 0x40000000, 0x20000000},
        {"legacy adapter", 0xF019, 0, true, 0, 0, 0x00000020, 0x00000010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctl().set_version(c.version, c.revision);
        // Written in both cases because all rows run on one fixture, so a mode left by an earlier
        // row would carry over.
        nand_mode.write(c.legacy ? 0x0100 : 0x0000);
        if (!c.legacy) {
            WirePins(c.ale_pin, c.cle_pin);
        }
        host.SocketStateSet(SOCKET_STATE_OFF, 2);  // socket index 2
        // The set-up above belongs to no expected sequence, so recording starts afresh once it is
        // done.
        ClearWrites();

        Latched(c.cle_mask, 0x80);
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            // Loads 0x11, 0x22, 0x33 and 0x44 without starting a cycle; the expected sequences
            // below have no entry for these writes.
            DutData(d).write(static_cast<u16>(0x11 * (d + 1)));
        }
        strobe.write(0xFFFF);
        // The 0 written to the port must not arrive: with the strobe register set, socket 0
        // latches address 0x11, socket 1 latches 0x22, and so on.
        Latched(c.ale_mask, 0);
        // Back to common data, or the next port write would send the per-socket words again
        // instead of 0xA55A.
        strobe.write(0);
        gang.write(0xA55A);

        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            const std::vector<FakePackage::Cycle> want =
                d == 2
                    ? std::vector<FakePackage::Cycle>{}
                    : std::vector<FakePackage::Cycle>{
                          {true, false, 0x80}, {false, true, static_cast<u16>(0x11 * (d + 1))}, {false, false, 0xA55A}};
            EXPECT_EQ(chip[d].writes, want) << "socket " << d;
        }
        // The next row expects to start with all sockets on and switches this one off itself.
        host.SocketStateSet(SOCKET_STATE_ACTIVE, 2);
    }
}

// With bit 0x40 of register 8 set, a port write makes no write cycle, so 0xFFFF is missing from
// the record. After the bit is cleared, 0x1234 arrives as an ordinary data cycle.
TEST_F(ControllerTest, LegacyDataDriveSetsTheLinesWithoutACycle) {
    nand_mode.write(0x0100);
    Reg32 legacy_cfg = HostReg32(8);
    legacy_cfg.set_bits(0x40, true);
    gang.write(0xFFFF);
    legacy_cfg.set_bits(0x40, false);
    gang.write(0x1234);
    EXPECT_EQ(chip[0].writes, (std::vector<FakePackage::Cycle>{{false, false, 0x1234}}));
}

// ---------------------------------------------------------------------------------------------
// Compare and reads

TEST_F(ControllerTest, CompareReadAnswersTheSocketsThatDiffer) {
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        chip[d].answers = {'A', 'B'};
    }
    // Differs from the others in the second word only, so a result of 0x2 must come from the
    // second read.
    chip[1].answers = {'A', 'C'};
    cmpmask.write(0);
    u16 differ = 0;
    for (u16 expected : {u16{'A'}, u16{'B'}}) {
        // The expected word has to be in place before the port is read, because the read itself
        // does the compare. ORing the results keeps a mismatch that a later, matching word would
        // otherwise hide.
        expdata.write(expected);
        differ = static_cast<u16>(differ | gang.read());
    }
    EXPECT_EQ(differ, 0x0002);
    EXPECT_EQ(ReadBack(0).read(), 'B');
    EXPECT_EQ(ReadBack(1).read(), 'C');
    for (const FakePackage& c : chip) {
        // Two port reads make two read cycles; fetching the read-back registers above added none.
        EXPECT_EQ(c.reads, 2U);
    }
}

TEST_F(ControllerTest, CompareMaskLimitsTheCompareAndEveryReadCompares) {
    // A ready poll: only bit 6 is compared, and the expected value is written once.
    expdata.write(0x40);
    cmpmask.write(static_cast<u16>(~0x40));
    chip[0].answers = {0xE0, 0x40};
    chip[1].answers = {0xA0, 0x40};
    chip[2].answers = {0x40, 0x40};
    chip[3].answers = {0x00, 0x40};
    // 0xE0 and 0x40 have bit 6 set and pass although their other bits differ; 0xA0 and 0x00 lack
    // it, which gives bits 1 and 3, 0x0A. The second read compares again without a new write of
    // the expected value.
    EXPECT_EQ(gang.read(), 0x000A);
    EXPECT_EQ(gang.read(), 0x0000);
}

TEST_F(ControllerTest, OffAndEmptySockets) {
    ctl().remove(2);
    host.SocketStateSet(SOCKET_STATE_OFF, 1);  // socket index 3
    ReadBack(3).write(0x5555);                 // read-only: ignored
    chip[0].fallback = chip[1].fallback = 0x40;
    // Would fail the bit 6 compare if this socket took part, so the 0 read below shows that it is
    // left out.
    chip[3].fallback = 0x0000;
    expdata.write(0x40);
    cmpmask.write(static_cast<u16>(~0x40));
    EXPECT_EQ(gang.read(), 0x0000) << "the empty socket reads the idle bus; the off one is not compared";
    EXPECT_EQ(ReadBack(2).read(), 0xFFFF);
    EXPECT_EQ(ReadBack(3).read(), 0x0000) << "an off socket keeps its read-back";
    // The untouched count is the real proof that no cycle reached the off socket, since its
    // fallback of 0 would leave the same read-back value.
    EXPECT_EQ(chip[3].reads, 0U);
    // With the full word compared, the idle bus value 0xFFFF no longer matches. Sockets 0 and 1
    // answer 0x40 and differ as well, so just bit 2, the empty socket, is looked at.
    expdata.write(0x2C);
    cmpmask.write(0);
    EXPECT_EQ(gang.read() & 0x4, 0x4);
}

TEST_F(ControllerTest, PerSocketCompareUsesEachSocketsOwnRegister) {
    const u16 word[] = {0x1111, 0x2222, 0x3333, 0x4444};
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        chip[d].fallback = word[d];
        DutData(d).write(word[d]);
    }
    // Makes socket 3's own expected word 0x4445 while its chip answers 0x4444, so that it alone
    // fails in per-socket mode.
    DutData(3).write(0x4445);
    cmpmask.write(0);
    expdata.write(0x1111);
    nand_mode.set_bits(0x0008, true);
    EXPECT_EQ(gang.read(), 0x0008);
    nand_mode.set_bits(0x0008, false);
    // Against the common 0x1111 socket 0 matches and sockets 1 to 3 differ, which gives 0xE.
    EXPECT_EQ(gang.read(), 0x000E) << "without the mode bit all compare with the expected data";
}

TEST_F(ControllerTest, SingleSocketPortReadsTheSelectedSocket) {
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        chip[d].fallback = static_cast<u16>(0xD0 + d);
    }
    socket_ctrl.write((2U << 8) | (0x4U << 12));  // read socket 2, only socket 2 on
    // Unlike the gang port, this port returns the word itself and starts a read cycle in the
    // selected socket alone.
    EXPECT_EQ(single.read(), 0xD2);
    EXPECT_EQ(ReadBack(2).read(), 0xD2);
    EXPECT_EQ(chip[2].reads, 1U);
    EXPECT_EQ(chip[0].reads + chip[1].reads + chip[3].reads, 0U);

    // Selecting a socket does not switch it on: with its active bit clear the port answers the
    // idle bus value and the chip sees no read cycle.
    socket_ctrl.write((2U << 8) | (0xBU << 12));  // socket 2 off
    EXPECT_EQ(single.read(), Controller::kIdleBus);
    EXPECT_EQ(chip[2].reads, 1U);
}

// ---------------------------------------------------------------------------------------------
// Sockets and pins

TEST_F(ControllerTest, HostSocketStatesAreTheActiveMask) {
    host.SocketStateSet(SOCKET_STATE_OFF, 1);
    EXPECT_EQ(socket_ctrl.read() >> 12, 0x7U) << "socket number 1 is index 3";
    EXPECT_EQ(host.SocketStateGet(1), SOCKET_STATE_OFF);
    socket_ctrl.write(0xF000);  // as the module's gang mode does
    // The host has no copy of its own that could go stale: it sees the change made directly in the
    // register.
    EXPECT_EQ(host.SocketStateGet(1), SOCKET_STATE_ACTIVE);

    // The low four bits of 0x15 are 0x5, so indexes 0 and 2 go off and the mask becomes 0xA. The
    // call returns true while a socket is left; the next one, with 0x0A, takes the last two and
    // returns false.
    EXPECT_TRUE(host.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0x15, 0, 0)) << "sockets 1 and 3 remain";
    EXPECT_EQ(socket_ctrl.read() >> 12, 0xAU) << "only the low four bits switch sockets off";
    EXPECT_EQ(host.failed_sockets(), 0x5);
    EXPECT_FALSE(host.socket_active(0));
    EXPECT_FALSE(host.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0x0A, 0, 0));
    EXPECT_EQ(socket_ctrl.read() >> 12, 0x0U);
    // Switches on the sockets that failed before, too.
    host.new_job();
    EXPECT_EQ(socket_ctrl.read() >> 12, 0xFU);
}

TEST_F(ControllerTest, ChipEnableFromTheHostPin) {
    for (const FakePackage& c : chip) {
        EXPECT_TRUE(c.pins.at(kPinCe)) << "pins start high";
    }
    // The active mask gates data cycles and compares but not pin levels, so index 0 must follow
    // the pin changes below like the others.
    host.SocketStateSet(SOCKET_STATE_OFF, 4);  // index 0: pins still reach it
    host.PinLevelSet(kPinCe, 0, 0, 0);
    host.PinLevelSet(0x0C, 0, 0, 0);
    for (const FakePackage& c : chip) {
        EXPECT_FALSE(c.pins.at(kPinCe));
        EXPECT_FALSE(c.pins.at(0x0C));
    }
    host.PinLevelSet(kPinCe, 1, 0, 0);
    EXPECT_TRUE(chip[0].pins.at(kPinCe));
}

TEST_F(ControllerTest, ChipEnableFromTheLegacyControlBits) {
    // The host's level is low before the legacy mode starts, so the high levels expected on
    // sockets 0 and 2 can come from the control bits alone: 0x5 has bits 0 and 2 set.
    host.PinLevelSet(kPinCe, 0, 0, 0);
    nand_mode.write(0x0100);
    ctrl.write(0x5);  // bit set = high
    const bool want[] = {true, false, true, false};
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        EXPECT_EQ(chip[d].pins.at(kPinCe), want[d]) << "socket " << d;
    }
    // The level is remembered although it has no effect yet; leaving the legacy mode below applies
    // it.
    host.PinLevelSet(kPinCe, 1, 0, 0);
    EXPECT_FALSE(chip[1].pins.at(kPinCe)) << "the host pin does not reach CE on the legacy adapter";
    nand_mode.write(0);
    EXPECT_TRUE(chip[1].pins.at(kPinCe)) << "back to the host's level";
}

TEST_F(ControllerTest, ChipEnablePerSocketThroughTheExtendedPins) {
    // The four bits from bit 16 up are the per-socket levels. 0xA there means high on sockets 1
    // and 3 and low on 0 and 2.
    const Reg32 ext_values(map::kExtPinValues);
    for (const u8 revision : {u8{5}, u8{4}}) {
        SCOPED_TRACE(revision);
        ctl().set_version(Controller::kVersionAccelerated, revision);
        // Low for all sockets, so a high chip enable in the loop below must come from the
        // per-socket values.
        host.PinLevelSet(kPinCe, 0, 0, 0);
        ext_values.write(0xAU << 16);
        mode.write((1U << 2) | (1U << 14));
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            // Revision 4 ignores the per-socket values: chip enable stays at the host's low, and
            // pin 4, which no host call has driven, stays at its high starting level.
            const bool high = revision >= 5 && (d == 1 || d == 3);
            EXPECT_EQ(chip[d].pins.at(kPinCe), high) << "socket " << d;
            EXPECT_EQ(ctl().pin_level(d, 0x04), revision >= 5 ? high : true) << "pin 4 shares the nibble";
        }
        mode.write(1U << 2);  // per-socket values off
        EXPECT_FALSE(chip[1].pins.at(kPinCe));
    }
}

// ---------------------------------------------------------------------------------------------
// Controller types

TEST_F(ControllerTest, VersionRegisterAndFeaturesOfEachType) {
    // The register word is the revision in the top byte over the version: 0xF110 at revision 3
    // reads 0x0300F110. Of the accelerated rows, the second window appears from revision 4 and the
    // socket pins from revision 5; the Nand-SB row has block RAM alone.
    struct Case {
        u16 version;
        u8 revision;
        u32 word;  // register 12 as the driver reads it
        Controller::Type type;
        bool bram, window2, socket_pins;
    };
    using T = Controller::Type;
    const Case cases[] = {
        {0x0007, 0, 0x00000007, T::Standard, false, false, false},
        {0x0008, 0, 0x00000008, T::Standard, false, false, false},
        {0xF019, 0, 0x0000F019, T::Nandx16Tsop, false, false, false},
        {0xF110, 3, 0x0300F110, T::Accelerated, true, false, false},
        {0xF111, 4, 0x0400F111, T::Accelerated, true, true, false},
        {0xF110, 5, 0x0500F110, T::Accelerated, true, true, true},
        {0xF112, 2, 0x0200F112, T::NandSB, true, false, false},
        {0xF200, 0, 0x0000F200, T::Other, false, false, false},
    };
    const Reg32 version = HostReg32(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ctl().set_version(c.version, c.revision);
        version.write(0x12345678);  // read-only
        EXPECT_EQ(version.read(), c.word);
        EXPECT_EQ(ctl().type(), c.type);
        EXPECT_EQ(ctl().has_block_ram(), c.bram);
        EXPECT_EQ(ctl().has_second_window(), c.window2);
        EXPECT_EQ(ctl().has_socket_pins(), c.socket_pins);
    }
}

// ---------------------------------------------------------------------------------------------
// Storage for the self-tests and the state machine

TEST_F(ControllerTest, RegisterTestRegistersReadBackWhatWasWritten) {
    const BusAddr regs[] = {map::kExpData,   map::FpgaReg(0), map::FpgaReg(1),
                            map::FpgaReg(2), map::FpgaReg(3), map::FpgaReg(7)};
    for (BusAddr a : regs) {
        const Reg16 r(a);
        for (u16 pattern : {u16{0x1234}, u16{0x0000}, u16{0xFFFF}, u16{0xAA55}}) {
            r.write(pattern);
            EXPECT_EQ(r.read(), pattern) << std::hex << a;
        }
    }
    const Reg16 cfg2 = HostReg16(9);
    cfg2.write(0xABCD);
    EXPECT_EQ(cfg2.read(), 0x00CD) << "low 8 bits only";

    // Two views of one register keep each other's bits.
    const Reg16 pin_select = HostReg16(21);
    const Reg32 osc_freq = HostReg32(21);
    pin_select.write(0x0900);
    osc_freq.set_field(16, 8, 3);
    pin_select.write(0x0100);
    // Both handles have the same address, and the 16-bit one reaches the low half of the register.
    // Its last write replaces 0x0900 with 0x0100 and leaves the 3 at bit 16 alone, hence
    // 0x00030100.
    EXPECT_EQ(osc_freq.read(), 0x00030100U);
    EXPECT_TRUE(board.stray_accesses().empty());
}

TEST_F(ControllerTest, BlockRamWindowsOfEachType) {
    struct Window {
        BusAddr base, bytes;
    };
    const Window bram{map::kBlockRam, 2048 * 4}, banks{map::kAddrBanks, 16 * 4}, bram2{map::kBlockRam2, 2048 * 4},
        sb{map::kSbBlockRam, 4608 * 4};
    struct Case {
        const char* name;
        u16 version;
        u8 revision;
        std::vector<Window> present, absent;
    };
    const Case cases[] = {
        {"standard", 0x0008, 0, {}, {bram, banks, bram2, sb}},
        {"accelerated 3", 0xF110, 3, {bram, banks}, {bram2, sb}},
        {"accelerated 4", 0xF111, 4, {bram, banks, bram2}, {sb}},
        {"Nand-SB", 0xF112, 2, {sb, banks}, {bram, bram2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctl().set_version(c.version, c.revision);
        // Taken anew for each row, so that accesses logged by earlier rows, which probe absent
        // windows, do not count against this one.
        const std::size_t strays = board.stray_accesses().size();
        for (const Window& w : c.present) {
            for (BusAddr i = 0; i < w.bytes / 4; ++i) {
                // The multiplier is odd, so each word index gives a different 32-bit value. As the
                // whole window is written before any of it is read, two addresses sharing one word
                // would show up.
                Reg32(w.base).at(i).write(static_cast<u32>(i * 0x9E3779B1U));
            }
            for (BusAddr i = 0; i < w.bytes / 4; ++i) {
                // ASSERT stops at the first bad word instead of reporting thousands.
                ASSERT_EQ(Reg32(w.base).at(i).read(), static_cast<u32>(i * 0x9E3779B1U)) << std::hex << w.base;
            }
        }
        EXPECT_EQ(board.stray_accesses().size(), strays);
        for (const Window& w : c.absent) {
            const Reg32 r(w.base);
            r.write(0xFFFFFFFF);
            EXPECT_EQ(r.read(), 0U) << std::hex << w.base;
            EXPECT_FALSE(ctl().claims(w.base + w.bytes - 4));
        }
    }
    // Nand-SB: the streaming page RAM is its block RAM seen again.
    Reg32(map::kSbBlockRam + 0x2400).write(0xCAFEF00D);
    EXPECT_EQ(Reg32(map::kSbPageRam + 0x2400).read(), 0xCAFEF00DU);
    EXPECT_FALSE(ctl().claims(map::kSbPageRam + 0x4800));
    // Memory lies big-endian.
    EXPECT_EQ(Reg8(map::kSbPageRam + 0x2400).read(), 0xCA);
    // The bytes lie as CA FE F0 0D, so the low half is at offset 2. The host registers differ:
    // there a 16-bit access at the register's own address reaches the low half.
    EXPECT_EQ(Reg16(map::kSbPageRam + 0x2402).read(), 0xF00D);
}

TEST_F(ControllerTest, FaultSwitchBreaksOneRegisterOrWord) {
    // Takes the affected bits, then the level they are stuck at: bit 0 held at 0 turns 0xFFFF into
    // 0xFFFE.
    ctl().set_stuck_bits(map::FpgaReg(7), 0x0001, 0);
    strobe.write(0xFFFF);
    EXPECT_EQ(strobe.read(), 0xFFFE);
    strobe.write(0x1234);
    EXPECT_EQ(strobe.read(), 0x1234) << "a pattern with the bit clear does not show it";

    // The second block RAM window used next needs an accelerated controller of revision 4 or
    // later.
    ctl().set_version(Controller::kVersionAccelerated, 4);
    const Reg32 word = Reg32(map::kBlockRam2).at(100);
    ctl().set_stuck_bits(word.addr(), 0x80000000U, 0x80000000U);
    word.write(0);
    EXPECT_EQ(word.read(), 0x80000000U);
    EXPECT_EQ(Reg32(map::kBlockRam2).at(101).read(), 0U);
    ctl().clear_faults();
    // Reads the 0 written earlier without a new write, so the fault altered what was read and not
    // what was stored.
    EXPECT_EQ(word.read(), 0U);
    strobe.write(0xFFFF);
    EXPECT_EQ(strobe.read(), 0xFFFF);
}

TEST_F(ControllerTest, StateMachineAndStreamingRegistersHoldAndReadIdle) {
    const BusAddr zeroed[] = {map::kSmCount,    map::kSmStartAddr, map::kSmDataMask, map::kSmPinMask,
                              map::kSmStdPin,   map::kSmPinCfg,    map::kSmBusyWait, map::kSbBramStart,
                              map::kSbBramAddr, map::kSdCount,     map::kSdCount2};
    for (BusAddr a : zeroed) {
        const Reg32 r(a);
        r.write(0x3415);
        EXPECT_EQ(r.read(), 0x3415U) << std::hex << a;
        r.write(0);
        EXPECT_EQ(r.read(), 0U);
    }
    const Reg32 sm_ctrl(map::kSmCtrl);
    sm_ctrl.write(0x000100FF);
    // The low eight bits were written as ones but read as zeros, so software that polls them finds
    // an idle machine at once.
    EXPECT_EQ(sm_ctrl.read(), 0x00010000U) << "reset held, busy and time-outs clear";
    for (BusAddr a : {map::kSmCompQ, map::kSmBitErr}) {
        Reg32(a).write(0xFF);
        EXPECT_EQ(Reg32(a).read(), 0U);
    }
    const Reg32 sd_ctrl(map::kSdCtrl);
    sd_ctrl.write(0xBF807C00);
    // Of the written 0x7C00, bits 10 to 13 read back clear, which leaves 0x4000; the upper half is
    // kept.
    EXPECT_EQ(sd_ctrl.read(), 0xBF804000U) << "transfer busy and error bits clear";
    EXPECT_TRUE(board.stray_accesses().empty());
}

// ---------------------------------------------------------------------------------------------
// The board around it

TEST_F(ControllerTest, TimerCounterTicksWithVirtualTime) {
    EXPECT_EQ(platform::ImmrBase(), 0xFA200000U);
    const Reg16 tcn(platform::ImmrBase() + platform::mpc8xx::kTCN1);
    EXPECT_EQ(tcn.addr(), 0xFA20099CU);
    EXPECT_EQ(Reg32(platform::ImmrBase() + platform::mpc8xx::kBR3).read() >> 20, 0xFA4U);

    // Two microseconds before the 16-bit counter wraps, so two ticks cover both a plain step and
    // the wrap to 0.
    kernel.set_clock_us(0xFFFE);
    const u16 t0 = tcn.read();
    EXPECT_EQ(t0, 0xFFFE);
    platform::WaitTimerTick();
    EXPECT_EQ(tcn.read(), 0xFFFF);
    platform::WaitTimerTick();
    EXPECT_EQ(tcn.read(), 0x0000) << "16 bits wrap";
    // Polling alone moves it on: every access takes time.
    u32 polls = 0;
    for (const u16 now = tcn.read(); tcn.read() == now; ++polls) {
        // An access takes 60 ns and a tick 1 us, so about 17 reads are enough; the limit keeps a
        // clock that stands still from hanging the test.
        ASSERT_LT(polls, 100U);
    }
    kernel.advance_us(5);
    const u16 before = tcn.read();
    kernel.advance_us(5);
    // The loop above ended just after a tick, so the few 60 ns reads since cannot add another one.
    // The cast keeps the difference right across a wrap: 0x0003 - 0xFFFE gives 5.
    EXPECT_EQ(static_cast<u16>(tcn.read() - before), 5);
}

TEST_F(ControllerTest, AccessCounter) {
    ctl().reset_counts();
    // The board's count and the clock are not reset with the controller's counts, so they are
    // measured as differences.
    const u64 board_before = board.accesses();
    const u64 ns_before = kernel.now_ns();
    ctrl.write(0);
    strobe.write(0);
    for (u16 v : {1, 2, 3}) {
        gang.write(v);
    }
    (void)gang.read();
    (void)gang.read();
    (void)single.read();
    (void)Reg32(platform::ImmrBase() + platform::mpc8xx::kOR3).read();  // not the controller's
    // Two register writes, three port writes and three port reads make 8. The board counts the
    // processor register read as well, which gives 9 accesses and 540 ns.
    EXPECT_EQ(ctl().counts().total, 8U);
    EXPECT_EQ(ctl().counts().port_writes, 3U);
    EXPECT_EQ(ctl().counts().port_reads, 3U);
    EXPECT_EQ(board.accesses() - board_before, 9U);
    EXPECT_EQ(kernel.now_ns() - ns_before, 9U * 60U);
    EXPECT_EQ(ctl().counts().busy_polls(), 0U);
}

// A status poll of a busy chip answers a difference; a read that differs from a ready chip, or
// that matches, found nothing busy.
TEST_F(ControllerTest, BusyPortReadsAreCountedApart) {
    ctl().reset_counts();
    expdata.write(0x40);
    cmpmask.write(static_cast<u16>(~0x40));
    chip[2].busy = true;
    // Two answers while busy: the first fails the bit 6 compare and is counted, the second matches
    // and is not, although the chip is still busy.
    chip[2].answers = {0x00, 0x40};
    for (FakePackage& c : chip) {
        c.fallback = 0x40;
    }
    EXPECT_EQ(gang.read(), 0x4);
    EXPECT_EQ(ctl().counts().busy_port_reads, 1U);
    EXPECT_EQ(gang.read(), 0) << "the busy chip's answer matched";
    chip[2].busy = false;
    // Differs, but from a ready chip, so the result is 0x2 and the busy count stays at 1.
    chip[1].answers = {0x00};
    EXPECT_EQ(gang.read(), 0x2);
    EXPECT_EQ(ctl().counts().busy_port_reads, 1U);
    // ORs the selector into the present value so that the active mask is kept; writing the
    // selector alone would switch all sockets off.
    socket_ctrl.write(static_cast<u16>(socket_ctrl.read() | (3U << 8)));
    chip[3].busy = true;
    (void)single.read();
    // The chip answers 0x40, which equals the expected value, so on this port being busy is enough
    // to be counted, without a mismatch.
    EXPECT_EQ(ctl().counts().busy_port_reads, 2U) << "a single-socket read of a busy chip";
    EXPECT_EQ(ctl().counts().port_reads, 4U);
}

}  // namespace
}  // namespace test
