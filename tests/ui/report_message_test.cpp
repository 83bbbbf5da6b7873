// ReportMessage: the time-stamped status line, the boxes of each level, and reports made
// from a worker thread, which wait for the GUI thread and keep their order.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/weakref.h>

#include "tests/gui_support/event_loop.h"
#include "tests/ui/frame_probe.h"
#include "ui/gui_bridge.h"

using namespace std::chrono_literals;

namespace {

const wxString kNoticeCaption(L"Vemba 802.1x Client - 一般提示");
const wxString kSeriousCaption(L"Vemba 802.1x Client - 严重错误");

// Every status stamp the local clock can have shown between `from` and `to`.
std::set<wxString> StampsBetween(const wxDateTime& from, const wxDateTime& to) {
    std::set<wxString> stamps;
    for (wxDateTime t = from; t <= to + wxTimeSpan::Second(); t += wxTimeSpan::Second()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%i:%.2i:%.2i ", t.GetHour(), t.GetMinute(), t.GetSecond());
        stamps.insert(wxString(buf));
    }
    return stamps;
}

// True when `status` is one of the stamps followed directly by `message`.
::testing::AssertionResult IsStampedLine(const wxString& status, const wxString& message,
                                         const std::set<wxString>& stamps) {
    for (const wxString& stamp : stamps) {
        if (status == stamp + message) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "status line \"" << status << "\" is not a time stamp followed by \""
                                         << message << "\"";
}

void DestroyAndWait(wxFrame* frame) {
    wxWeakRef<wxFrame> ref(frame);
    frame->Destroy();
    RunEventLoopUntil([&] { return ref.get() == nullptr; }, 5s);
}

TEST(StatusTimeStamp, HourWithoutLeadingZeroMinuteAndSecondWithTwoDigitsAndOneBlank) {
    const struct {
        int h, m, s;
        const char* expected;
    } cases[] = {{9, 5, 7, "9:05:07 "}, {21, 40, 0, "21:40:00 "}, {0, 0, 0, "0:00:00 "}, {23, 59, 59, "23:59:59 "}};
    for (const auto& c : cases) EXPECT_EQ(StatusTimeStamp(c.h, c.m, c.s), wxString(c.expected));
}

class ReportMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new FrameProbe();
        presenter.onShow = [this] { statusWhileBoxOpen.push_back(Status()); };
    }
    void TearDown() override { DestroyAndWait(frame); }

    wxString Status() const { return frame->m_statusBar->GetStatusText(0); }

    FrameProbe* frame = nullptr;
    RecordingPresenter presenter;
    std::vector<wxString> statusWhileBoxOpen;
};

TEST_F(ReportMessageTest, EachLevelWritesTheStatusLineAndShowsItsBox) {
    const wxString message(L"成功获取网卡参数");
    const struct {
        int level;
        const wchar_t* prefix;  // nullptr: no box
        const wxString* caption;
    } cases[] = {
        {-5, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {0, nullptr, nullptr},
        {1, L"提示: ", &kNoticeCaption},
        {2, L"严重错误: ", &kSeriousCaption},
        {3, L"严重错误: ", &kSeriousCaption},
        {42, L"严重错误: ", &kSeriousCaption},
    };
    for (const auto& c : cases) {
        presenter.boxes.clear();
        statusWhileBoxOpen.clear();
        frame->m_statusBar->SetStatusText(wxEmptyString, 0);
        const wxDateTime before = wxDateTime::Now();
        frame->ReportMessage(message, c.level);
        const auto stamps = StampsBetween(before, wxDateTime::Now());

        EXPECT_TRUE(IsStampedLine(Status(), message, stamps)) << "level " << c.level;
        if (c.prefix == nullptr) {
            EXPECT_TRUE(presenter.boxes.empty()) << "level " << c.level;
            continue;
        }
        ASSERT_EQ(presenter.boxes.size(), 1u) << "level " << c.level;
        EXPECT_EQ(presenter.boxes[0].text, wxString(c.prefix) + message) << "level " << c.level;
        EXPECT_EQ(presenter.boxes[0].caption, *c.caption) << "level " << c.level;
        // The status line is already written while the box is open.
        EXPECT_TRUE(IsStampedLine(statusWhileBoxOpen.at(0), message, stamps)) << "level " << c.level;
    }
}

TEST_F(ReportMessageTest, EmptyMultiLineAndLongMessagesArriveWhole) {
    const wxString lines(L"无可用网卡, 请检查：\n1. 是否正确安装网卡驱动\n2. 重启系统");
    wxString longText;
    for (int i = 0; i < 500; ++i) longText << L"很长的消息" << i << L" ";
    for (const wxString& message : {wxString(), lines, longText}) {
        presenter.boxes.clear();
        const wxDateTime before = wxDateTime::Now();
        frame->ReportMessage(message, 1);
        EXPECT_TRUE(IsStampedLine(Status(), message, StampsBetween(before, wxDateTime::Now())));
        ASSERT_EQ(presenter.boxes.size(), 1u);
        EXPECT_EQ(presenter.boxes[0].text, wxString(L"提示: ") + message);
    }
}

TEST_F(ReportMessageTest, OnlyTheLatestReportStaysInTheStatusLine) {
    const wxDateTime before = wxDateTime::Now();
    frame->ReportMessage(L"第一条", 0);
    frame->ReportMessage(L"第二条", 0);
    EXPECT_TRUE(IsStampedLine(Status(), L"第二条", StampsBetween(before, wxDateTime::Now())));
    EXPECT_EQ(Status().Find(L"第一条"), wxNOT_FOUND);
}

TEST_F(ReportMessageTest, WorkerReportAtLevelTwoWaitsUntilTheBoxIsAnswered) {
    std::atomic<bool> workerContinued{false};
    bool continuedWhileBoxOpen = true;
    presenter.onShow = [&] {
        statusWhileBoxOpen.push_back(Status());
        std::this_thread::sleep_for(300ms);  // the user reads the box
        continuedWhileBoxOpen = workerContinued.load();
    };
    const wxDateTime before = wxDateTime::Now();
    std::thread worker([&] {
        frame->ReportMessage(L"打开网卡失败", 2);
        workerContinued = true;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return workerContinued.load(); }));
    worker.join();

    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_TRUE(presenter.boxes[0].onGuiThread);
    EXPECT_EQ(presenter.boxes[0].text, wxString(L"严重错误: 打开网卡失败"));
    EXPECT_EQ(presenter.boxes[0].caption, kSeriousCaption);
    EXPECT_FALSE(continuedWhileBoxOpen);
    EXPECT_TRUE(IsStampedLine(statusWhileBoxOpen.at(0), L"打开网卡失败", StampsBetween(before, wxDateTime::Now())));
}

TEST_F(ReportMessageTest, WorkerReportsArriveInTheOrderMade) {
    constexpr int kReports = 30;
    std::atomic<bool> workerDone{false};
    const wxDateTime before = wxDateTime::Now();
    std::thread worker([&] {
        for (int i = 0; i < kReports; ++i) frame->ReportMessage(wxString::Format(L"报告 %d", i), i % 3);
        workerDone = true;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return workerDone.load(); }));
    worker.join();
    const auto stamps = StampsBetween(before, wxDateTime::Now());

    // Levels 1 and 2 showed boxes, in order; while each was open, its own report was the
    // status line, so no later report had overtaken it.
    ASSERT_EQ(presenter.boxes.size(), 20u);
    size_t box = 0;
    for (int i = 0; i < kReports; ++i) {
        if (i % 3 == 0) continue;
        const wxString message = wxString::Format(L"报告 %d", i);
        EXPECT_EQ(presenter.boxes[box].text, (i % 3 == 1 ? wxString(L"提示: ") : wxString(L"严重错误: ")) + message);
        EXPECT_TRUE(presenter.boxes[box].onGuiThread);
        EXPECT_TRUE(IsStampedLine(statusWhileBoxOpen.at(box), message, stamps));
        ++box;
    }
    EXPECT_TRUE(IsStampedLine(Status(), wxString::Format(L"报告 %d", kReports - 1), stamps));
}

TEST(ReportMessageShutdown, WorkerWaitingForTheGuiIsReleasedWhenTheWindowGoesAway) {
    RecordingPresenter presenter;
    auto* frame = new FrameProbe();
    auto reported = std::async(std::launch::async, [frame] { frame->ReportMessage(L"报告", 1); });
    // The GUI thread is not serving events: the report stays queued and the worker waits.
    EXPECT_EQ(reported.wait_for(200ms), std::future_status::timeout);

    delete frame;  // the window's destructor, as the toolkit would run it
    EXPECT_EQ(reported.wait_for(5s), std::future_status::ready);
    // The queued report must not reach the destroyed window.
    RunEventLoopUntil([] { return !wxTheApp->HasPendingEvents(); }, 1s);
    EXPECT_TRUE(presenter.boxes.empty());
}

// Runs a shell command with a time limit and returns its first line of output.
bool RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(("timeout 15 " + command).c_str(), "r");
    if (pipe == nullptr) return false;
    char line[256] = {};
    const bool gotLine = std::fgets(line, sizeof line, pipe) != nullptr;
    while (std::fgetc(pipe) != EOF) {
    }
    const int status = pclose(pipe);
    if (output != nullptr) *output = gotLine ? std::string(line) : std::string();
    return status == 0;
}

TEST(ReportMessageOnScreen, RealSeriousErrorBoxBlocksTheWorkerUntilOkIsPressed) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    auto* frame = new FrameProbe();
    frame->Show();

    std::atomic<bool> workerContinued{false};
    std::thread worker([&] {
        frame->ReportMessage(L"无法打开网卡", 2);
        workerContinued = true;
    });

    // The person at the screen: wait for the box by its caption, look at it, press Return.
    std::atomic<bool> boxFound{false};
    std::atomic<bool> continuedBeforeOk{false};
    std::atomic<bool> boxHasNoOwner{false};
    std::thread person([&] {
        // Chinese titles are only in _NET_WM_NAME (the toolkit leaves WM_NAME unset in the C
        // locale), which xwininfo reads and xdotool's name search does not.
        std::string id;
        const std::string find =
            "sh -c 'until xwininfo -root -tree | grep -F \"\\\"Vemba 802.1x Client - 严重错误\\\"\"; "
            "do sleep 0.1; done' | awk '{print $1; exit}'";
        if (!RunCommand(find, &id) || id.empty()) return;
        boxFound = true;
        std::this_thread::sleep_for(500ms);
        continuedBeforeOk = workerContinued.load();
        const std::string shot = std::string(VEMBA_SCREENSHOT_DIR) + "/ui_serious_error_box.png";
        RunCommand("import -window root '" + shot + "' 2>/dev/null");
        id = id.substr(0, id.find('\n'));
        std::string owner;
        RunCommand("xprop -id " + id + " WM_TRANSIENT_FOR", &owner);
        boxHasNoOwner = owner.find("not found") != std::string::npos;
        RunCommand("xdotool windowfocus " + id);
        std::this_thread::sleep_for(200ms);
        RunCommand("xdotool key --clearmodifiers Return");
    });

    const bool continued = RunEventLoopUntil([&] { return workerContinued.load(); }, 30s);
    person.join();
    if (!continued) {
        // Do not leave the worker hanging on a box nobody can close.
        GuiBridge::SetShuttingDown(true);
    }
    worker.join();
    EXPECT_TRUE(boxFound) << "no window titled \"Vemba 802.1x Client - 严重错误\" appeared";
    EXPECT_FALSE(continuedBeforeOk);
    EXPECT_TRUE(boxHasNoOwner) << "the box was given an owner window";
    EXPECT_TRUE(continued) << "the worker did not go on after OK";
    EXPECT_TRUE(frame->m_statusBar->GetStatusText(0).EndsWith(L" 无法打开网卡"));
    DestroyAndWait(frame);
}

}  // namespace
