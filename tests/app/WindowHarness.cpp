/*
 * Builds a TMain over a FakeDialogs that records every dialog call and answers file picks from a
 * queue, plus helpers that write sample data files and stores and read the window's widgets by
 * object name. The constructor gives each harness its own config folder and a fixed clock, and
 * Open must run before any widget helper, since they all dereference window. A pick works by
 * queuing an answer and then clicking a browse button, whose PickFile call takes that answer off
 * the queue. Place and the helpers built on it settle pending events before reading geometry.
 */
#include "tests/app/WindowHarness.h"

#include <stdlib.h>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace tarnvale::test {

// The request is recorded before anything else, so even unanswered asks are counted. An empty
// queue fails the test and acts as a cancel, and so does an empty answer.
std::optional<QString> FakeDialogs::PickFile(const FilePickRequest& request) {
    requests.push_back(request);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << request.title.toStdString();
        return std::nullopt;
    }
    const QString answer = answers.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

void FakeDialogs::ShowError(const QString& text, const QString& detail) {
    errors.push_back(text);
    errorDetails.push_back(detail);
}

// Queued answers are used first, in order; once the queue is drained, every further question gets
// confirmAnswer.
bool FakeDialogs::Confirm(const QString& text) {
    questions.push_back(text);
    if (!confirmAnswers.empty()) {
        const bool answer = confirmAnswers.front();
        confirmAnswers.erase(confirmAnswers.begin());
        return answer;
    }
    return confirmAnswer;
}

bool FakeDialogs::OpenInDesktop(const QString& path) {
    opened.push_back(path);
    return openAnswer;
}

void FakeDialogs::ShowWarning(const QString& text) {
    warnings.push_back(text);
}

void FakeDialogs::ShowInformation(const QString& text) {
    informations.push_back(text);
}

// Posted events are delivered and pending ones processed, so that buttons shown or hidden by the
// window have their layout settled before any geometry is read.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A three-line header comes first, then one line of 30 fields per charge. Fields not set here stay
// empty, so each line has 29 delimiters; tracking number, pickup date, charge and type sit at
// indexes 4, 12, 27 and 29.
std::string BillingCenterText(const std::vector<Charge>& charges, char delimiter) {
    std::string text = "Download Invoice Data\r\nAccount Number\r\nInvoice\r\n";
    for (const Charge& charge : charges) {
        std::vector<std::string> fields(30);
        fields[0] = "A1B2C3";
        fields[1] = "INV100";
        fields[2] = "2009-03-15";
        fields[4] = charge.trackNbr;
        fields[9] = "2";
        fields[11] = "Ground";
        fields[12] = charge.pickupDate;
        fields[27] = charge.charge;
        fields[28] = "0";
        fields[29] = charge.type;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += delimiter;
            text += fields[i];
        }
        text += "\r\n";
    }
    return text;
}

std::string AnalysisToolText() {
    return "Account,Invoice,Tracking\r\nA1,INV1,1Z9\r\n";
}

std::string MailInnovationsText() {
    return "UPS Mail Innovations Processing Report\r\n\r\n\r\n\r\n\r\n";
}

WindowHarness::WindowHarness() {
    // The window keeps its own settings; each test starts from none and keeps them to itself.
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    apps.Regional = RegionalSettings::UnitedStates();
    // A fixed clock gives report names a known stamp in every test.
    apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2009, 3, 15), 14, 30, 5}; };
}

// The window is destroyed first, so it never outlives the dialogs object it holds a pointer to.
WindowHarness::~WindowHarness() {
    window.reset();
}

// Every store made here gets the same two rows and the company "Sample Shop", which tests compare
// against.
std::string WindowHarness::MakeStore(const std::string& name) const {
    return CreateStore(dir.File(name),
                       {{101, "1Z0000000000000001", "2009-03-09", "4.5"},
                        {102, "1Z0000000000000002", "2009-03-09", std::nullopt}},
                       "Sample Shop");
}

TMain& WindowHarness::Open() {
    window = std::make_unique<TMain>(apps, &dialogs, QString::fromStdString(SettingsFile()));
    window->show();
    return *window;
}

void WindowHarness::PickStore(const std::string& path) {
    dialogs.answers.push_back(QString::fromStdString(path));
    window->findChild<QToolButton*>(QStringLiteral("edtDBBrowse"))->click();
}

void WindowHarness::PickDataFile(const std::string& path) {
    dialogs.answers.push_back(QString::fromStdString(path));
    window->findChild<QToolButton*>(QStringLiteral("edtFileBrowse"))->click();
}

void WindowHarness::PickKind(FileKind kind) {
    // The object name is built from the kind's int value, so the item names must end in the same
    // numbers as the FileKind values.
    const QString name = QStringLiteral("rgFileTypeItem%1").arg(static_cast<int>(kind));
    window->findChild<QAbstractButton*>(name)->click();
}

void WindowHarness::PressUpdate() {
    Button("btnUpdate")->click();
}

QLineEdit* WindowHarness::Edit(const char* name) const {
    return window->findChild<QLineEdit*>(QString::fromLatin1(name));
}
QLabel* WindowHarness::Label(const char* name) const {
    return window->findChild<QLabel*>(QString::fromLatin1(name));
}
QPushButton* WindowHarness::Button(const char* name) const {
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}
QCheckBox* WindowHarness::Check(const char* name) const {
    return window->findChild<QCheckBox*>(QString::fromLatin1(name));
}

std::string WindowHarness::Counters() const {
    QStringList texts;
    for (const char* name :
         {"lblTrans", "lblShipments", "lblMissing", "lblReturns", "lblAdjmnts"}) {
        texts << Label(name)->text();
    }
    return texts.join(u' ').toStdString();
}

// Settles first, then maps the widget's top-left corner into window coordinates, so places can be
// compared across button layouts.
QRect WindowHarness::Place(const char* name) const {
    Settle();
    const auto* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
    return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
}

// checkedId gives -1 while no button in the group is checked.
int WindowHarness::CheckedFileType() const {
    const auto* group = window->findChild<QGroupBox*>(QStringLiteral("rgFileType"));
    const auto* items = group->findChild<QButtonGroup*>();
    return items->checkedId();
}

}  // namespace tarnvale::test
