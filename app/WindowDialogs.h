#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace tarnvale {

// What one use of the file-open dialog shows. Filters use Qt's form "desc (*.ext)", one entry
// per element.
struct FilePickRequest {
    QString title;
    QString defaultSuffix;  // without the dot
    QStringList filters;
    // Where the dialog opens: a folder opens with nothing selected, a file is selected in its
    // folder; empty leaves it to the platform.
    QString startPath;
};

// The dialogs the main window opens. The window talks only to this interface so that tests can
// answer in place of a person.
class WindowDialogs {
  public:
    virtual ~WindowDialogs() = default;
    // The picked path of an existing file, or nullopt when the user cancelled.
    virtual std::optional<QString> PickFile(const FilePickRequest& request) = 0;
    // An error with its own text; detail, when not empty, is offered as further information.
    virtual void ShowError(const QString& text, const QString& detail = {}) = 0;
    // A yes/no question, No being the default; true for yes.
    virtual bool Confirm(const QString& text) = 0;
    // Opens a file in the desktop's program for its type; false when none could be started.
    virtual bool OpenInDesktop(const QString& path) = 0;
    // Something the user should know about a run that did not fail.
    virtual void ShowWarning(const QString& text) = 0;
    virtual void ShowInformation(const QString& text) = 0;
    // A report of several lines, to read and copy, in a read-only text dialog.
    virtual void ShowReport(const QString& title, const QString& text) = 0;
};

// The real dialogs: one QFileDialog reused by both pickers, and modal message boxes.
class QtWindowDialogs final : public WindowDialogs {
  public:
    explicit QtWindowDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<QString> PickFile(const FilePickRequest& request) override;
    void ShowError(const QString& text, const QString& detail) override;
    bool Confirm(const QString& text) override;
    bool OpenInDesktop(const QString& path) override;
    void ShowWarning(const QString& text) override;
    void ShowInformation(const QString& text) override;
    void ShowReport(const QString& title, const QString& text) override;

  private:
    QWidget* parent_;
};

}  // namespace tarnvale
