#include "gui/main_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "conversion/conversion_driver.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/input_folder.h"
#include "dvdvr/stream_attributes.h"
#include "gui/about_dialog.h"
#include "gui/dialog_colours.h"
#include "core/text.h"
#include "gui/path_browser.h"
#include "gui/path_select_dialogs.h"
#include "gui/program_files.h"
#include "gui/qt_text.h"
#include "gui/trim_dialog.h"
#include "gui/window_language.h"
#include "platform/files.h"

namespace kestrel::gui {
MyDialog::MyDialog(ProcessState& state, QWidget* parent) : QDialog(parent), state_(state) {
  ui.setupUi(this);
  ApplyDialogColours(*this);
  // The frames of the form are black lines.
  for (QFrame* frame : {ui.inputFrame, ui.outputFrame}) {
    QPalette palette = frame->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
  }
  // Ids in group order, so that a checked button's id is its choice.
  const auto number = [](QButtonGroup* group, std::initializer_list<QAbstractButton*> buttons) {
    int id = 0;
    for (QAbstractButton* b : buttons) group->setId(b, id++);
  };
  number(ui.titleGroup, {ui.oneTitleRadio, ui.multipleTitlesRadio});
  number(ui.playbackGroup, {ui.playNextRadio, ui.playEndlessRadio, ui.playStopRadio, ui.playRepeatRadio});
  number(ui.chapterGroup, {ui.chapterInheritRadio, ui.chapterIntervalRadio, ui.chapterNoneRadio});
  number(ui.aspectGroup, {ui.aspect4x3Radio, ui.aspect16x9Radio});
  number(ui.resolutionGroup, {ui.resolutionD1Radio, ui.resolutionHalfD1Radio, ui.resolutionAutoRadio});
  number(ui.audioGroup, {ui.audioAc3Radio, ui.audioLpcmRadio, ui.audioMpeg1Radio});

  connect(ui.inputBrowseButton, &QPushButton::clicked, this, &MyDialog::OnBrowseInput);
  connect(ui.trimEnabledCheck, &QCheckBox::clicked, this, &MyDialog::OnToggleCutting);
  connect(ui.trimRangeButton, &QPushButton::clicked, this, &MyDialog::OnTrimRange);
  connect(ui.followingFilesCheck, &QCheckBox::clicked, this, &MyDialog::OnFollowingFiles);
  connect(ui.discImageCheck, &QCheckBox::clicked, this, &MyDialog::OnDiscImage);
  connect(ui.outputBrowseButton, &QPushButton::clicked, this, &MyDialog::OnBrowseOutput);
  connect(ui.chapterGroup, &QButtonGroup::idClicked, this, &MyDialog::OnChapterChoice);
  connect(ui.helpButton, &QPushButton::clicked, this, &MyDialog::OnHelp);
  connect(ui.executeButton, &QPushButton::clicked, this, &MyDialog::OnExecute);
  connect(ui.exitButton, &QPushButton::clicked, this, &MyDialog::OnExit);
  // A file or folder dropped on the window is the dialog's, not text for the
  // edit under it (which would insert its URL).
  setAcceptDrops(true);
  for (QLineEdit* edit : {ui.inputPathEdit, ui.outputFolderEdit}) edit->setAcceptDrops(false);
  // As the frame's client the dialog is no window of its own, and a push
  // button that loses the focus drops the default mark for good: Execute
  // takes it back whenever the focus moves to anything but another push
  // button (which takes Enter itself while it has the focus).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || !isAncestorOf(now)) return;
    ui.executeButton->setDefault(qobject_cast<QPushButton*>(now) == nullptr || now == ui.executeButton);
  });
}

void MyDialog::keyPressEvent(QKeyEvent* event) {
  // Enter that no control took (an edit, a box, a radio button) is Execute,
  // for as long as the program runs.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    OnExecute();
    return;
  }
  QDialog::keyPressEvent(event);
}

DialogValues MyDialog::Values() const {
  DialogValues v;
  v.inputPath = ToUtf8(ui.inputPathEdit->text());
  v.outputFolder = ToUtf8(ui.outputFolderEdit->text());
  v.trimChecked = ui.trimEnabledCheck->isChecked();
  v.trimStartText = ToUtf8(ui.trimStartEdit->text());
  v.trimEndText = ToUtf8(ui.trimEndEdit->text());
  v.followingFilesChecked = ui.followingFilesCheck->isChecked();
  v.discImageChecked = ui.discImageCheck->isChecked();
  v.titleChoice = ui.titleGroup->checkedId();
  v.playbackChoice = ui.playbackGroup->checkedId();
  v.chapterChoice = ui.chapterGroup->checkedId();
  v.chapterIntervalText = ToUtf8(ui.chapterIntervalEdit->text());
  v.aspectChoice = ui.aspectGroup->checkedId();
  v.resolutionChoice = ui.resolutionGroup->checkedId();
  v.audioChoice = ui.audioGroup->checkedId();
  v.trimControlsEnabled = ui.trimStartEdit->isEnabled();
  v.chapterInheritEnabled = ui.chapterInheritRadio->isEnabled();
  v.chapterIntervalEnabled = ui.chapterIntervalEdit->isEnabled();
  return v;
}

void MyDialog::Show(const DialogValues& v) {
  ui.inputPathEdit->setText(ToQString(v.inputPath));
  ui.outputFolderEdit->setText(ToQString(v.outputFolder));
  ui.trimEnabledCheck->setChecked(v.trimChecked);
  ui.trimStartEdit->setText(ToQString(v.trimStartText));
  ui.trimEndEdit->setText(ToQString(v.trimEndText));
  ui.followingFilesCheck->setChecked(v.followingFilesChecked);
  ui.discImageCheck->setChecked(v.discImageChecked);
  ui.titleGroup->button(v.titleChoice)->setChecked(true);
  ui.playbackGroup->button(v.playbackChoice)->setChecked(true);
  ui.chapterGroup->button(v.chapterChoice)->setChecked(true);
  ui.chapterIntervalEdit->setText(ToQString(v.chapterIntervalText));
  ui.aspectGroup->button(v.aspectChoice)->setChecked(true);
  ui.resolutionGroup->button(v.resolutionChoice)->setChecked(true);
  ui.audioGroup->button(v.audioChoice)->setChecked(true);
  ui.trimStartEdit->setEnabled(v.trimControlsEnabled);
  ui.trimEndEdit->setEnabled(v.trimControlsEnabled);
  ui.trimRangeButton->setEnabled(v.trimControlsEnabled);
  ui.chapterInheritRadio->setEnabled(v.chapterInheritEnabled);
  ui.chapterIntervalEdit->setEnabled(v.chapterIntervalEnabled);
}

void MyDialog::ShowSettings() { Show(kestrel::ShowSettings(state_.settings)); }

int MyDialog::CollectSettings(bool showMessages) {
  const int result = CollectValues(Values(), state_.settings);
  if (result != kValuesTaken && showMessages) ShowError(RefusalMessage(result));
  return result;
}

void MyDialog::ShowError(std::string_view text) { platform::ShowError(state_.ui, text); }

bool MyDialog::CanClose() {
  // The running conversion reads the settings: they are collected at the
  // close that is allowed.
  if (Busy()) return false;
  CollectSettings(false);
  return true;
}

void MyDialog::OnBrowseInput() {
  // The running conversion reads the input path and the two input boxes.
  if (Busy()) return;
  const std::string typed = ToUtf8(ui.inputPathEdit->text());
  if (PathFits(typed)) SetPath(state_.settings.inputPath, typed);
  VroSelectDialog browser(this, platform::HomeFolder());
  browser.SetStartPath(typed);
  if (state_.settings.fromDiscImage == 0) {
    // A VRO and the pieces of a split one (*.VRO01, *.VR1, ...), as the
    // label above the edit promises.
    browser.SetFileFilter(IsInputFileName);
    browser.setWindowTitle(KestrelTr("VROファイル（*.VRO）選択"));
  } else {
    browser.SetFilePattern("*.I0?");
    browser.setWindowTitle(KestrelTr("イメージファイル（*.I01～*.I09）選択"));
  }
  if (browser.exec() != QDialog::Accepted) return;
  if (!PathFits(browser.ResultPath())) {
    ShowError(kMessageInputPathTooLong);
    return;
  }
  TakeInput(browser.ResultPath(), IsFirstPieceName(SplitPath(browser.ResultPath()).name),
            state_.settings.fromDiscImage != 0);
}

void MyDialog::TakeInput(const std::string& path, bool followingFiles, bool discImage) {
  SetPath(state_.settings.inputPath, path);
  ui.inputPathEdit->setText(ToQString(path));
  // The first piece of a split recording is read on into the pieces after
  // it, which a converted first piece alone would leave out.
  if (followingFiles) {
    state_.settings.readFollowingFiles = 1;
    ui.followingFilesCheck->setChecked(true);
  }
  state_.settings.fromDiscImage = discImage ? 1 : 0;
  ui.discImageCheck->setChecked(discImage);
}

namespace {

// The local files and folders a drag carries.
QStringList DroppedPaths(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

void MyDialog::dragEnterEvent(QDragEnterEvent* event) {
  if (!Busy() && DroppedPaths(event->mimeData()).size() == 1) event->acceptProposedAction();
}

void MyDialog::dragMoveEvent(QDragMoveEvent* event) {
  if (!Busy() && DroppedPaths(event->mimeData()).size() == 1) event->acceptProposedAction();
}

void MyDialog::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPaths(event->mimeData());
  if (Busy() || paths.size() != 1) return;
  event->acceptProposedAction();
  std::string path = ToUtf8(paths.front());
  const auto entry = platform::LookUpPath(path.c_str());
  const bool folder = entry && entry->IsFolder();
  // On the output edit (or its browse button): the output folder, the
  // dropped folder itself or the folder of a dropped file.
  QWidget* at = childAt(event->position().toPoint());
  if (at == ui.outputFolderEdit || at == ui.outputBrowseButton) {
    if (!folder) path = std::string(SplitPath(path).folder);
    EnsureTrailingBackslash(path);
    if (!OutputFolderFits(path)) {
      ShowError(kMessageOutputFolderTooLong);
      return;
    }
    SetPath(state_.settings.outputFolder, path);
    ui.outputFolderEdit->setText(ToQString(path));
    return;
  }
  // Anywhere else: the input. A folder stands for the recording it holds,
  // found as the command line finds it.
  if (folder) {
    TakeRecordingOfFolder(path);
    return;
  }
  if (!PathFits(path)) {
    ShowError(kMessageInputPathTooLong);
    return;
  }
  TakeInput(path, IsFirstPieceName(SplitPath(path).name), IsDiscImagePieceName(SplitPath(path).name));
}

bool MyDialog::TakeRecordingOfFolder(const std::string& folder) {
  const FolderRecording found = FindRecordingInFolder(folder);
  if (found.firstFile.empty()) {
    ShowError(folder + " に録画（*.VRO, *.VRO01, *.I01）が見つかりません.");
    return false;
  }
  if (!PathFits(found.firstFile)) {
    ShowError(kMessageInputPathTooLong);
    return false;
  }
  TakeInput(found.firstFile, found.followingFiles, found.discImage);
  return true;
}

bool IsInputFileName(std::string_view name) { return IsVroName(name) || IsVroPieceName(name); }

bool IsFirstPieceName(std::string_view name) {
  return IsFirstVroPieceName(name) || (IsDiscImagePieceName(name) && name.back() == '1');
}

void MyDialog::OnToggleCutting() {
  DialogValues v = Values();
  if (Busy()) {
    // The mark follows the stored choice, not the refused click.
    ui.trimEnabledCheck->setChecked(state_.settings.trimEnabled == 1);
    return;
  }
  ToggleCutting(state_.settings, v);
  Show(v);
}

void MyDialog::OnTrimRange() {
  if (Busy()) return;
  // A refused path would leave the previous input in the settings: the
  // range would be chosen on another file than the edit shows.
  const int collected = CollectSettings(false);
  if (collected == kInputPathTooLong) {
    ShowError(RefusalMessage(collected));
    return;
  }
  if (!platform::PathExists(PathText(state_.settings.inputPath).data())) {
    ShowError("入力ファイルが見つかりません.");
    return;
  }
  TrimDialog trim(state_, this);
  if (trim.exec() != QDialog::Accepted) return;
  // The cutting box keeps its state: the range counts only while it is checked.
  ui.trimStartEdit->setText(QString::number(state_.settings.trimStartSector));
  ui.trimEndEdit->setText(QString::number(state_.settings.trimEndSector));
}

void MyDialog::OnFollowingFiles() {
  if (Busy()) {
    ui.followingFilesCheck->setChecked(state_.settings.readFollowingFiles != 0);
    return;
  }
  state_.settings.readFollowingFiles = ui.followingFilesCheck->isChecked() ? 1 : 0;
}

void MyDialog::OnDiscImage() {
  if (Busy()) {
    ui.discImageCheck->setChecked(state_.settings.fromDiscImage != 0);
    return;
  }
  state_.settings.fromDiscImage = ui.discImageCheck->isChecked() ? 1 : 0;
}

void MyDialog::OnBrowseOutput() {
  if (Busy()) return;
  const std::string typed = ToUtf8(ui.outputFolderEdit->text());
  if (OutputFolderFits(typed)) SetPath(state_.settings.outputFolder, typed);
  DstPathSelectDialog browser(this, platform::HomeFolder());
  browser.SetStartFolder(typed);
  browser.setWindowTitle(KestrelTr("出力先フォルダ選択"));
  if (browser.exec() != QDialog::Accepted) return;
  if (!OutputFolderFits(browser.ResultFolder())) {
    ShowError(kMessageOutputFolderTooLong);
    return;
  }
  SetPath(state_.settings.outputFolder, browser.ResultFolder());
  ui.outputFolderEdit->setText(ToQString(PathText(state_.settings.outputFolder)));
}

void MyDialog::OnChapterChoice() {
  DialogValues v = Values();
  ChooseChapters(v, ui.chapterGroup->checkedId());
  ui.chapterIntervalEdit->setEnabled(v.chapterIntervalEnabled);
}

void MyDialog::OnHelp() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(HelpDocumentPath(state_.paths, WindowLanguage()))));
}

void MyDialog::OnAbout() {
  if (Busy()) return;
  AboutDialog about(this);
  about.exec();
}

void MyDialog::OfferRecordingAttributes() {
  ConversionSettings& s = state_.settings;
  OpenInputFileSet(state_.inputFiles, s.inputPath.data(), s);
  if (state_.inputFiles.fileCount == 0) return;  // the conversion says that the input is missing
  const platform::WaitStep keepAlive = [this] {
    state_.ui.DispatchWaitingMessages();
    return true;
  };
  const ContradictedAttributes c = FindContradictedAttributes(
      ProbeStreamAttributes(state_.inputFiles, state_.conversion.chunk, keepAlive), s.wideAspect, s.audioFormat);
  if (!c.Any()) return;
  // Named as the radio buttons name them.
  const auto name = [](QButtonGroup* group, int32_t choice) { return ToUtf8(group->button(choice)->text().trimmed()); };
  std::string text = "設定されたｱｽﾍﾟｸﾄ比・音声が入力ファイルの内容と異なります.\n";
  if (c.wideAspect) {
    text += "  ｱｽﾍﾟｸﾄ比：" + name(ui.aspectGroup, s.wideAspect != 0) + "（入力ファイル：" +
            name(ui.aspectGroup, *c.wideAspect) + "）\n";
  }
  if (c.audioFormat) {
    text += "  音声：" + name(ui.audioGroup, std::clamp(s.audioFormat, 0, 2)) + "（入力ファイル：" +
            name(ui.audioGroup, *c.audioFormat) + "）\n";
  }
  text += "入力ファイルの値で変換しますか？";
  if (!platform::AskYesNo(state_.ui, platform::QuestionId::UseRecordingAttributes, text)) return;
  if (c.wideAspect) {
    s.wideAspect = *c.wideAspect;
    ui.aspectGroup->button(*c.wideAspect)->setChecked(true);
  }
  if (c.audioFormat) {
    s.audioFormat = *c.audioFormat;
    ui.audioGroup->button(*c.audioFormat)->setChecked(true);
  }
}

void MyDialog::OfferFollowingFiles() {
  ConversionSettings& s = state_.settings;
  if (s.readFollowingFiles != 0) return;
  const std::string next = FollowingFileBeside(PathText(s.inputPath));
  if (next.empty()) return;
  std::string text = "後続のファイル %s がありますが、読み込まない設定です.\n後続のファイルも読み込みますか？";
  text.replace(text.find("%s"), 2, SplitPath(next).name);
  if (!platform::AskYesNo(state_.ui, platform::QuestionId::ReadFollowingFiles, text)) return;
  s.readFollowingFiles = 1;
  ui.followingFilesCheck->setChecked(true);
}

void MyDialog::OfferDiscImage() {
  ConversionSettings& s = state_.settings;
  const std::string name(SplitPath(PathText(s.inputPath)).name);
  if (s.fromDiscImage != 0 || !IsDiscImagePieceName(name)) return;
  std::string text = "%s はディスクイメージの分割ファイルですが、VROとして読み込む設定です.\nディスクイメージとして読み込みますか？";
  text.replace(text.find("%s"), 2, name);
  if (!platform::AskYesNo(state_.ui, platform::QuestionId::ReadAsDiscImage, text)) return;
  s.fromDiscImage = 1;
  ui.discImageCheck->setChecked(true);
}

bool MyDialog::AcceptFirstNinePieces() {
  ConversionSettings& s = state_.settings;
  if (s.readFollowingFiles == 0) return true;
  OpenInputFileSet(state_.inputFiles, s.inputPath.data(), s);
  const std::string next = PieceBeyondTheLastBeside(state_.inputFiles);
  if (next.empty()) return true;
  std::string text = "%s 以降の分割ファイルは読み込まれません（9番目までです）.\n9番目までを変換しますか？";
  text.replace(text.find("%s"), 2, SplitPath(next).name);
  return platform::AskYesNo(state_.ui, platform::QuestionId::ConvertFirstNinePieces, text);
}

void MyDialog::OnExecute() {
  if (Busy()) return;
  if (CollectSettings(true) != 0) return;
  // Both ends on sector 0 would convert the first VOBU alone and call it a
  // success: the box was checked, but no range was ever chosen.
  if (state_.settings.trimEnabled == 1 && !CutRangeChosen(state_.settings)) {
    ShowError(kMessageCutRangeNotChosen);
    return;
  }
  // A folder typed into the input edit stands for its recording, as a
  // dropped one does.
  const std::string input(PathText(state_.settings.inputPath));
  if (const auto entry = platform::LookUpPath(input.c_str()); entry && entry->IsFolder()) {
    if (!TakeRecordingOfFolder(input)) return;
  }
  executing_ = true;
  OfferDiscImage();
  OfferFollowingFiles();
  if (!AcceptFirstNinePieces()) {
    executing_ = false;
    return;
  }
  OfferRecordingAttributes();
  RunConversion(state_.settings, state_.conversion, state_.inputFiles, *state_.recording, state_.paths,
                state_.ui);
  executing_ = false;
}

void MyDialog::OnExit() {
  if (Busy()) return;
  if (!CanClose()) return;
  emit exitRequested();
}

// Esc is the Exit command; Enter reaches the default button (Execute).
void MyDialog::reject() { OnExit(); }
void MyDialog::accept() { OnExecute(); }

}  // namespace kestrel::gui
