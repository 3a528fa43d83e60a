/*
 * Drives the upload pickers without a real screen, camera or clock: a user picks a form, then one
 * of its fields, then a file or photo for it. Choices go down through callbacks that open the next
 * picker, and the result comes back up through delegates, from file picker to field picker to form
 * picker. The fixture supplies a temporary folder, a virtual clock, a recording UI and a photo
 * chooser that waits for the test's answer. The chosen paths end up in the shared Upload, which
 * the tests inspect together with the delegate's record. PickerStack, which tracks the open
 * screens, is tested on its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "files/PhotoUtils.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"
#include "upload/FilePickerViewController.h"
#include "upload/FormPickerViewController.h"
#include "upload/ParamPickerViewController.h"
#include "upload/PickerStack.h"
#include "upload/Upload.h"

namespace md {
namespace {

using Row = FilePickerViewController::Row;

// Keeps the file list of each report but only the latest form, field and id, so a test can tell
// how often the picker reported and what came last.
class RecordingFiles final : public FilePickerDelegate {
  public:
    void filesPicked(const std::vector<FileInfo>& files, const std::shared_ptr<Upload>& form,
                     const std::string& param, const std::optional<std::string>& paramID) override {
        picked.push_back(files);
        lastForm = form;
        lastParam = param;
        lastParamID = paramID;
    }
    std::vector<std::vector<FileInfo>> picked;
    std::shared_ptr<Upload> lastForm;
    std::string lastParam;
    std::optional<std::string> lastParamID;
};

// A chooser whose answer the test gives.
class FakePhotoChooser final : public PhotoChooser {
  public:
    void choose(Source source, std::function<void(PhotoChoice)> done) override {
        asked.push_back(source);
        pending = std::move(done);
    }
    void dismiss() override { ++dismissed; }
    // Empties `pending` before calling it, so the callback may ask for another photo without its
    // new request being lost. An answer with no request waiting throws.
    void answer(PhotoChoice choice) { std::exchange(pending, {})(std::move(choice)); }

    std::vector<Source> asked;
    std::function<void(PhotoChoice)> pending;
    int dismissed = 0;
};

// Sets a file's access and modification times to whole seconds, which lets a test give it an exact
// age on the virtual clock. The assertion ends only this helper, not the calling test.
void setModified(const std::string& path, double when) {
    timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PickersTest : public ::testing::Test {
  protected:
    // The picker's initializer uses `dir`, `loop`, `ui` and `chooser`, so they must stay declared
    // above `picker`: members are built in declaration order. `form` comes later but is ready by
    // the time this body runs.
    PickersTest()
        : picker({dir.path(), loop, ui, &chooser, 640, 920, [this] { ++closes; }, [] {}}) {
        form->hasFileUploadForm = true;
        form->formName = "up";
        // A single empty entry stands for a field with nothing chosen yet.
        form->setFiles("f", {""});
        form->setFiles("many", {""});
        form->filesIsMultipleDictionary["many"] = true;
    }

    // Finds a row by its exact title, or returns null when the listing has none.
    const Row* row(const std::string& title) const {
        for (const Row& r : picker.rows())
            if (r.title == title) return &r;
        return nullptr;
    }

    test::TempDir dir;
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    FakePhotoChooser chooser;
    int closes = 0;
    FilePickerViewController picker;
    RecordingFiles delegate;
    std::shared_ptr<Upload> form = std::make_shared<Upload>();
};

TEST_F(PickersTest, TheFilePickersRows) {
    const double now = loop.now();
    // Ages are measured from the loop's virtual time. At 1799 seconds a file still gets its "new"
    // image, and at 1800, half an hour, it no longer does.
    setModified(dir.write("fresh.mp3", "m"), now - 1799);
    setModified(dir.write("old.mp3", "m"), now - 1800);
    setModified(dir.write("clip.mp4", "v"), now - 1799);
    setModified(dir.write("doc.txt", "d"), now - 5000);
    dir.write("one/a.txt", "a");
    dir.write("two/a.txt", "a");
    dir.write("two/b.txt", "b");
    picker.setUp(form, "f", "fid", &delegate);
    const auto& rows = picker.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Take Photo");
    EXPECT_EQ(rows[0].reuseIdentifier, "photo row cell");
    EXPECT_EQ(rows[1].title, "Photo Album");
    // The two photo rows, then four files and two folders. The top folder has no row for going
    // back.
    EXPECT_EQ(rows.size(), 2u + 6u);
    struct Case {
        const char* title;
        const char* image;
        const char* detail;
    };
    // A null detail means that the text is not checked for that row.
    for (const Case& c : std::vector<Case>{{"fresh.mp3", "musicnew.png", nullptr},
                                           {"old.mp3", "music.png", nullptr},
                                           {"clip.mp4", "movienew.png", nullptr},
                                           {"doc.txt", "file.png", nullptr},
                                           {"one", "folder.png", "1 File"},
                                           {"two", "folder.png", "2 Files"}}) {
        const Row* r = row(c.title);
        ASSERT_TRUE(r) << c.title;
        EXPECT_EQ(r->image, c.image) << c.title;
        if (c.detail) {
            EXPECT_EQ(r->detail, c.detail) << c.title;
        }
    }
    EXPECT_FALSE(picker.doneButtonShown());

    // Into a folder and back.
    picker.selectRow(*row("two"));
    EXPECT_EQ(picker.currentDirectory(), dir / "two");
    const Row* up = nullptr;
    // The row for going back is found by its flag rather than its title.
    for (const Row& r : picker.rows())
        if (r.entry.flag == FileInfo::kNavigation) up = &r;
    ASSERT_TRUE(up);
    EXPECT_EQ(up->detail, "Go back to the previous folder");
    EXPECT_EQ(up->image, "upfolder.png");
    picker.selectRow(*up);
    EXPECT_EQ(picker.currentDirectory(), dir.path());
}

TEST_F(PickersTest, ChoosingAFileFillsTheField) {
    dir.write("a.txt", "abc");
    picker.setUp(form, "f", "fid", &delegate);
    picker.selectRow(*row("a.txt"));
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(delegate.picked.size(), 1u);
    EXPECT_EQ(delegate.lastParam, "f");
    EXPECT_EQ(delegate.lastParamID, "fid");
    // The path was written into the form itself, besides being reported to the delegate.
    EXPECT_EQ(*form->files("f"), std::vector<std::string>{dir / "a.txt"});

    // A multiple field shows Done; one tap still ends the choice.
    picker.setUp(form, "many", std::nullopt, &delegate);
    EXPECT_TRUE(picker.doneButtonShown());
    picker.selectRow(*row("a.txt"));
    EXPECT_EQ(*form->files("many"), std::vector<std::string>{dir / "a.txt"});

    // Done with nothing chosen leaves the field as it was.
    picker.setUp(form, "f", std::nullopt, &delegate);
    // Done still reports, with an empty list, which makes this the third report.
    picker.doDoneButton();
    EXPECT_EQ(*form->files("f"), std::vector<std::string>{dir / "a.txt"});
    EXPECT_EQ(delegate.picked.size(), 3u);
    EXPECT_TRUE(delegate.picked.back().empty());

    // A row whose file went since the listing was read is not chosen.
    picker.setUp(form, "f", std::nullopt, &delegate);
    // A copy of the row, taken while the file is still there.
    Row stale = *row("a.txt");
    std::remove((dir / "a.txt").c_str());
    picker.selectRow(stale);
    // Still three reports: the vanished file caused none.
    EXPECT_EQ(delegate.picked.size(), 3u);
}

TEST_F(PickersTest, PhotosAreSavedUnderTheTimeOrRefusedWithAnAlert) {
    // 14:30 on 14 December 2012, local time.
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 112 and 11 mean December 2012. The -1
    // below leaves it to mktime to work out daylight saving time.
    when.tm_year = 112;
    when.tm_mon = 11;
    when.tm_mday = 14;
    when.tm_hour = 14;
    when.tm_min = 30;
    when.tm_isdst = -1;
    loop.setNow(static_cast<double>(std::mktime(&when)));
    // Takes the name the photo would get for this minute, which forces the picker to add "-1".
    dir.write("201212141430.png", "taken");
    picker.setUp(form, "f", std::nullopt, &delegate);
    picker.selectRow(picker.rows()[0]);
    ASSERT_EQ(chooser.asked, std::vector<PhotoChooser::Source>{PhotoChooser::Source::Camera});
    PhotoChoice photo;
    photo.outcome = PhotoChoice::Outcome::Image;
    photo.image.width = 4;
    photo.image.height = 3;
    // 4 pixels of 4 bytes make a row of 16 bytes, and 3 rows make the 48 bytes filled below.
    photo.image.stride = 16;
    photo.image.pixels.assign(48, '\xff');
    chooser.answer(photo);
    EXPECT_EQ(*form->files("f"), std::vector<std::string>{dir / "201212141430-1.png"});
    auto saved = PhotoUtils::decode(test::TempDir::read(dir / "201212141430-1.png"));
    ASSERT_TRUE(saved);
    // The picker was built with 640 and 920. For this image, wider than it is high, the larger one
    // becomes the width.
    EXPECT_EQ(saved->width, 920);
    EXPECT_EQ(saved->height, 640);

    // From the library: the file's own bytes, under its own extension.
    picker.setUp(form, "f", std::nullopt, &delegate);
    picker.selectRow(picker.rows()[1]);
    PhotoChoice library;
    library.outcome = PhotoChoice::Outcome::LibraryFile;
    library.libraryFile = dir.write("elsewhere/IMG_1.JPG", "jpeg bytes");
    chooser.answer(library);
    // No suffix this time: the name taken earlier ends in .png, so the same minute with .JPG is
    // still free.
    EXPECT_EQ(*form->files("f"), std::vector<std::string>{dir / "201212141430.JPG"});
    EXPECT_EQ(test::TempDir::read(dir / "201212141430.JPG"), "jpeg bytes");

    // Refused, cancelled, unreadable: the picker stays; an alert where the user must know.
    const size_t pickedBefore = delegate.picked.size();
    // Each round opens the picker afresh and answers with one outcome. Only the last one needs the
    // path, which names a file that does not exist.
    for (auto outcome : {PhotoChoice::Outcome::Refused, PhotoChoice::Outcome::Cancelled,
                         PhotoChoice::Outcome::LibraryFile}) {
        picker.setUp(form, "f", std::nullopt, &delegate);
        picker.selectRow(picker.rows()[1]);
        PhotoChoice choice;
        choice.outcome = outcome;
        choice.libraryFile = dir / "missing.jpg";
        chooser.answer(choice);
    }
    EXPECT_EQ(delegate.picked.size(), pickedBefore);
    // One alert for the refusal and one for the file that could not be copied. Cancelling shows
    // none, and neither did the two successful photos before.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].title, "Photos");
    EXPECT_EQ(ui.shown[0].message,
              "Melodrift cannot use the camera. Allow camera access in your system settings.");
    EXPECT_EQ(ui.shown[1].message, "The photo could not be saved in the documents folder.");
}

TEST_F(PickersTest, FormThenFieldThenFile) {
    dir.write("a.txt", "a");
    auto second = std::make_shared<Upload>();
    second->formName = "other";
    second->setFiles("x", {""});
    // One chosen file and one empty entry, to see how the field's detail text joins them.
    form->setFiles("f", {dir / "a.txt", ""});
    std::vector<std::string> pushed;
    int paramCloses = 0;
    int formCloses = 0;
    // Stands at the end of the chain and keeps the form and field reported last. Inside it, `form`
    // is its own member, not the fixture's.
    struct Heard final : public FormPickerDelegate {
        void formPicked(const std::shared_ptr<Upload>& f, const std::string& p) override {
            form = f;
            param = p;
        }
        std::shared_ptr<Upload> form;
        std::string param;
    } heard;
    ParamPickerViewController params({dir.path(),
                                      [&](const std::shared_ptr<Upload>&, const std::string& p) {
                                          pushed.push_back("file:" + p);
                                      },
                                      [&] { ++paramCloses; }, [] {}});
    // Choosing a form records the step and sets up the field picker at once, as the app would when
    // opening the next screen. No delegate is passed yet, since this half only goes downwards.
    FormPickerViewController forms({[&](const std::shared_ptr<Upload>& f) {
                                        pushed.push_back("params:" + *f->formName);
                                        params.setUp(f, nullptr);
                                    },
                                    [&] { ++formCloses; }, [] {}});
    forms.setUp({form, second}, &heard);
    ASSERT_EQ(forms.rows().size(), 2u);
    EXPECT_EQ(forms.rows()[0].title, "up");
    forms.selectForm(form);
    ASSERT_EQ(params.rows().size(), 2u);
    EXPECT_EQ(params.rows()[0].title, "f");
    // The path is shown relative to the documents folder, and the empty entry adds nothing after
    // the comma.
    EXPECT_EQ(params.rows()[0].detail, "/a.txt, ");
    EXPECT_EQ(params.rows()[1].title, "many");
    params.selectParam("f");
    EXPECT_EQ(pushed, (std::vector<std::string>{"params:up", "file:f"}));
    // The file picker reports to the field picker, which reports to the form picker.
    params.setUp(form, &forms);
    // Called by hand in place of a real file picker. An empty list is enough, as only the form and
    // field travel further up.
    params.filesPicked({}, form, "f", std::nullopt);
    EXPECT_EQ(heard.form, form);
    EXPECT_EQ(heard.param, "f");
    // Each picker on the way up closed itself exactly once.
    EXPECT_EQ(paramCloses, 1);
    EXPECT_EQ(formCloses, 1);
}

// The sheet's back button goes down the stack but never past its first screen; closing
// reports the sheet gone once.
TEST(PickerStackTest, BackStopsAtTheFirstScreenAndCloseReportsOnce) {
    std::vector<bool> heard;
    PickerStack stack([&](bool closed) { heard.push_back(closed); });
    // With nothing presented there is no screen to go back from, so this returns false and reports
    // nothing.
    EXPECT_FALSE(stack.pop());
    stack.present(PickerStack::Screen::FormPicker);
    stack.push(PickerStack::Screen::ParamPicker);
    stack.push(PickerStack::Screen::FilePicker);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.top(), PickerStack::Screen::ParamPicker);
    EXPECT_TRUE(stack.pop());
    // Refused because the form picker is the first screen. It stays on top.
    EXPECT_FALSE(stack.pop());
    EXPECT_EQ(stack.top(), PickerStack::Screen::FormPicker);
    stack.close();
    stack.close();
    EXPECT_FALSE(stack.presented());
    // Five calls report false: present, two pushes and the two pops that worked. The first close
    // reports true, while the refused pops and the second close report nothing.
    EXPECT_EQ(heard, (std::vector<bool>{false, false, false, false, false, true}));
}

}  // namespace
}  // namespace md
