// Veltrane and Veltrane Exact side by side, both module files loaded through
// host/: everything a host sees besides the identity and the numbers is the
// same, so a patch can swap one for the other.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_file.h"
#include "tests/support/layout_of.h"
#include "version.h"

namespace integration {
namespace {

using test_support::layout_of;
using test_support::PinLayout;


// Both module files are opened once per suite into function-local statics, and the tests reach
// them through plain() and exact(). gtest runs SetUpTestSuite again for the derived SameBehaviour
// suite, which opens the files anew and replaces the old handles, so an entry pointer must not be
// kept from one suite to the next. The tests fetch entry() afresh each time.
struct Modules : testing::Test {
    static void SetUpTestSuite()
    {
        std::string why;
        plain() = host::ModuleFile::open(VELTRANE_MODULE_FILE, why);
        exact() = host::ModuleFile::open(VELTRANE_EXACT_MODULE_FILE, why);
        error() = why;
    }
    // A fatal failure here makes gtest skip the test body, so the tests can dereference plain()
    // and exact() without a check of their own.
    void SetUp() override
    {
        ASSERT_NE(plain(), nullptr) << error();
        ASSERT_NE(exact(), nullptr) << error();
    }
    static std::unique_ptr<host::ModuleFile>& plain()
    {
        static std::unique_ptr<host::ModuleFile> file;
        return file;
    }
    static std::unique_ptr<host::ModuleFile>& exact()
    {
        static std::unique_ptr<host::ModuleFile> file;
        return file;
    }
    static std::string& error()
    {
        static std::string why;
        return why;
    }
};

TEST_F(Modules, ExactNamesItselfInVeltranesForm)
{
    host::Instance a(plain()->entry()), b(exact()->entry());
    ModuleDescription da{}, db{};
    ASSERT_TRUE(a.describe_module(da));
    ASSERT_TRUE(b.describe_module(db));
    EXPECT_STREQ(db.display_name, "Veltrane Exact");
    EXPECT_STREQ(db.id, "Quorvik Veltrane Exact");
    const std::string about_a = da.about, about_b = db.about;
    // The literals join with no space between "Exact" and "V", and the version comes from the same
    // macro at build time, so a version change needs no edit here.
    const std::string head = "Veltrane ExactV" VELTRANE_VERSION_SHORT "\n";
    // A prefix test: text shorter than the head also compares unequal. It is fatal because back()
    // below needs a string that is not empty.
    ASSERT_EQ(about_b.compare(0, head.size(), head), 0) << about_b;
    // The same number of lines, none empty, no line feed at the end.
    const auto lines = [](const std::string& s) {
        // Starts at 1 because the last line has no line feed: "a\nb" holds one line feed and
        // counts as 2 lines.
        size_t n = 1;
        for (char c : s)
            n += c == '\n';
        return n;
    };
    EXPECT_EQ(lines(about_a), lines(about_b));
    EXPECT_EQ(about_b.find("\n\n"), std::string::npos);
    EXPECT_NE(about_b.back(), '\n');
}

TEST_F(Modules, PinsAreTheSame)
{
    host::Instance a(plain()->entry()), b(exact()->entry());
    const auto pa = a.describe_pins(), pb = b.describe_pins();
    // Both size checks are fatal, since the loop indexes pb with pa's size.
    ASSERT_EQ(pa.size(), 13u);
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_EQ(pa[i].name, pb[i].name) << i;
        EXPECT_EQ(pa[i].direction, pb[i].direction) << i;
        EXPECT_EQ(pa[i].data_type, pb[i].data_type) << i;
        EXPECT_EQ(pa[i].default_text, pb[i].default_text) << i;
        EXPECT_EQ(pa[i].has_range, pb[i].has_range) << i;
        EXPECT_EQ(pa[i].range_text, pb[i].range_text) << i;
    }
}

// One scripted session: settings and streaming states as pin updates, blocks
// of a control that steps in the middle of each block. What it gives the
// host: its calls (reports, sleep), and whether the output followed the step
// inside the block (a Fast routine) or not (Economy).
struct Script {
    // Also the suffix of the gtest test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Values sent as they are to the three list pins; the table also uses some outside the known
    // items, such as quality 5 and type 9.
    int32_t quality, mode, type;
    int32_t control_status;  // of the stepping control pin
    // Expected of both modules, so two modules that agree on the wrong routine still fail.
    bool follows_step;       // what the routine selection gives
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

// The calls come from the stepped pass alone; followed_step needs the outputs of both passes.
struct Session {
    std::vector<host::HostCall> calls;
    bool followed_step = false;
};

// Runs the script twice on fresh instances. Pass 0 holds the controls constant and pass 1 raises
// one of them halfway through each block. All else is equal, so an output difference right after
// the step means that the routine read the control inside the block.
Session run(ModuleEntry entry, const Script& s)
{
    Session out;
    std::vector<float> outputs[2];
    for (int pass = 0; pass < 2; ++pass) {  // pass 1: the control steps mid-block
        host::Instance in(entry);
        in.set_sample_rate(48000.0f);
        in.set_block_size(64);
        in.open();
        const PinLayout pins = layout_of(in);
        const auto control = [&](PinLayout::Control c) { return pins.controls[c]; };
        // Type 7 takes its coefficients from pins, so a step of center_freq would prove nothing
        // there; a0 is stepped instead.
        const bool custom = s.type == 7;
        const int32_t stepping = control(custom ? PinLayout::a0 : PinLayout::center_freq);
        in.queue_pin_update(0, pins.lists[PinLayout::filter_type], STATUS_ONE_OFF, s.type);
        in.queue_pin_update(0, pins.lists[PinLayout::input_mode], STATUS_ONE_OFF, s.mode);
        in.queue_pin_update(0, pins.lists[PinLayout::quality], STATUS_ONE_OFF, s.quality);
        // Only the stepping control gets a status of its own. STATUS_STREAMING here is what the
        // test takes as the reason for the module not to sleep.
        in.queue_pin_update(0, stepping, s.control_status, 0);
        for (int32_t i = 0; i < 4096; ++i) {
            in.buffer(pins.input)[i] = (i % 50) < 25 ? 0.5f : -0.5f;
            // The pin values are a tenth of the units: 0.45 is 4.5 V and 50.0 is 500 Hz. The
            // bandwidth below is likewise 7 V or 1 octave, and the gain of 0.6 reads as 6 V or 6
            // dB.
            in.buffer(control(PinLayout::center_freq))[i] = s.mode == 1 ? 0.45f : 50.0f;
            in.buffer(control(PinLayout::bandwidth))[i] = s.mode == 1 ? 0.7f : 0.1f;
            in.buffer(control(PinLayout::gain))[i] = s.mode == 1 ? 0.6f : 0.6f;
            in.buffer(control(PinLayout::a0))[i] = 0.05f;
            in.buffer(control(PinLayout::b1))[i] = -0.1f;
            in.buffer(control(PinLayout::b2))[i] = 0.05f;
            // Frames 32 to 63 of each block are scaled in place, so this must follow the writes
            // above. In plain units 50 becomes 75, which is 500 Hz to 750 Hz.
            if (pass == 1 && i % 64 >= 32)
                in.buffer(stepping)[i] *= 1.5f;
        }
        // 16 calls of 64 frames match the block size set above, so each step falls in the middle
        // of a call. They cover the first 1024 frames of the buffers.
        for (int32_t b = 0; b < 16; ++b)
            in.process(b * 64, 64);
        // Copied out because the instance and its buffers end with this pass.
        outputs[pass].assign(in.buffer(pins.output), in.buffer(pins.output) + 1024);
        if (pass == 1)
            out.calls = in.calls;
    }
    // Looks only at the eight frames after each step. Exact inequality is enough, as both passes
    // do the same arithmetic until the control differs.
    for (int32_t i = 0; i < 1024; ++i)
        if (i % 64 >= 32 && i % 64 < 40 && outputs[0][i] != outputs[1][i])
            out.followed_step = true;
    return out;
}

class SameBehaviour : public Modules, public testing::WithParamInterface<Script> {};

TEST_P(SameBehaviour, ReportsSleepAndRoutineChoiceAreTheSame)
{
    const Script& s = GetParam();
    const Session a = run(plain()->entry(), s), b = run(exact()->entry(), s);
    // Fatal, because the loop indexes both lists with the length of the first.
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].opcode, b.calls[i].opcode) << i;
        EXPECT_EQ(a.calls[i].index, b.calls[i].index) << i;
        EXPECT_EQ(a.calls[i].value, b.calls[i].value) << i;
        EXPECT_EQ(a.calls[i].pointer, b.calls[i].pointer) << i;
        EXPECT_EQ(a.calls[i].fvalue, b.calls[i].fvalue) << i;
    }
    EXPECT_EQ(a.followed_step, s.follows_step) << "Veltrane";
    EXPECT_EQ(b.followed_step, s.follows_step) << "Veltrane Exact";
    const bool sleeps = s.control_status != STATUS_STREAMING;
    // Counting in b alone is enough, since the loop above has compared its opcodes with those of
    // a.
    int sleep_requests = 0;
    for (const host::HostCall& c : b.calls)
        sleep_requests += c.opcode == HOST_SLEEP;
    EXPECT_EQ(sleep_requests > 0, sleeps);
}

// Quality 5 is expected to act as Fast, and Custom to follow a0 even in volts mode. Type 9 must
// not follow the step although Fast is chosen, as it designs no filter.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameBehaviour,
    testing::Values(Script{"economy_plain_lp", 0, 0, 0, STATUS_STREAMING, false},
                    Script{"fast_plain_lp", 1, 0, 0, STATUS_STREAMING, true},
                    Script{"economy_volts_peak", 0, 1, 4, STATUS_STREAMING, false},
                    Script{"fast_volts_peak", 1, 1, 4, STATUS_STREAMING, true},
                    Script{"fast_plain_shelf_unknown_quality", 5, 0, 5, STATUS_STREAMING, true},
                    Script{"economy_custom", 0, 0, 7, STATUS_STREAMING, false},
                    Script{"fast_custom_overrides_volts", 1, 1, 7, STATUS_STREAMING, true},
                    Script{"unknown_type_designs_nothing", 1, 0, 9, STATUS_STREAMING, false},
                    Script{"fast_plain_one_off_sleeps", 1, 0, 2, STATUS_ONE_OFF, true}),
    [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace integration
