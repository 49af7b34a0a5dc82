#include "app/WindowDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace tarnvale {

std::optional<QString> QtWindowDialogs::PickFile(const FilePickRequest& request) {
    QFileDialog dialog(parent_, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);  // an existing file in an existing folder
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setNameFilters(request.filters);
    if (const QFileInfo start(request.startPath); start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else if (!request.startPath.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtWindowDialogs::ShowError(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnvale Standard"), text,
                    QMessageBox::Ok, parent_);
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
    return QMessageBox::question(parent_, QStringLiteral("Tarnvale Standard"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool QtWindowDialogs::OpenInDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tarnvale
