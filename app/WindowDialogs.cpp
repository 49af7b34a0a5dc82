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
    if (!request.startPath.isEmpty()) {
        const QFileInfo start(request.startPath);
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

bool QtWindowDialogs::Confirm(const QString& text) {
    return QMessageBox::question(parent_, QStringLiteral("Tarnvale Standard"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool QtWindowDialogs::OpenInDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tarnvale
