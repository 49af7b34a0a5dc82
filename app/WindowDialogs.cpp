/*
 * Implements the window's dialogs with stock Qt widgets. Each one is opened modally over parent_
 * and returns only when the user closes it. Results go back to the caller as plain values: a path
 * or nullopt, true or false. All message boxes share one title.
 */
#include "app/WindowDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnvale {

std::optional<QString> QtWindowDialogs::PickFile(const FilePickRequest& request) {
    QFileDialog dialog(parent_, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile makes the dialog accept only a file that exists.
    dialog.setFileMode(QFileDialog::ExistingFile);  // an existing file in an existing folder
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setNameFilters(request.filters);
    // The QFileInfo is declared inside the if, so the else branch can reuse it. A folder opens
    // with nothing selected, a file path opens its folder with the file selected, and an empty
    // path leaves the directory unset.
    if (const QFileInfo start(request.startPath); start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else if (!request.startPath.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    // A dialog that is accepted but has no selected file is treated as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtWindowDialogs::ShowError(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnvale Standard"), text,
                    QMessageBox::Ok, parent_);
    // With detail text, the box gets a "Show Details" button. Without it, the box has none.
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

void QtWindowDialogs::ShowWarning(const QString& text) {
    QMessageBox::warning(parent_, QStringLiteral("Tarnvale Standard"), text);
}

void QtWindowDialogs::ShowInformation(const QString& text) {
    QMessageBox::information(parent_, QStringLiteral("Tarnvale Standard"), text);
}

bool QtWindowDialogs::Confirm(const QString& text) {
    // No is the default button, so pressing Enter answers no.
    return QMessageBox::question(parent_, QStringLiteral("Tarnvale Standard"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool QtWindowDialogs::OpenInDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtWindowDialogs::ShowReport(const QString& title, const QString& text) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(title);
    // The layout, view and buttons are owned by the dialog on the stack, so they are freed when
    // this method returns.
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QPlainTextEdit(text, &dialog);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so it emits rejected, which ends exec.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(720, 420);
    dialog.exec();
}

}  // namespace tarnvale
