#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

// The installer identifiers (GUID text without braces) of the product's editions and of the
// old stand-alone mail program, and where their installations are recorded.
namespace Installations {

inline const QString kNewProduct = QStringLiteral("5A3C7E21-9D2F-4B86-A1E0-3F7D2C9B6E58");
inline const QString kPosV3 = QStringLiteral("B27D41C8-6E90-4F3A-8C15-D94E0A7B3F21");
inline const QString kRmsHq = QStringLiteral("C6189F3B-2A7E-4D05-9B64-1E8F5C2D7A90");
inline const QString kDcs = QStringLiteral("D8E24A61-7B3C-4E92-A5D0-6C19F8E2B437");
inline const QString kRmsHqSecond = QStringLiteral("E4F7093C-8D21-4A6B-B3E9-52D0C7A1F866");
inline const QString kPacre = QStringLiteral("9C05B2E7-4F18-4D7C-9A3B-E6D1842F0C53");
inline const QString kMailProgram = QStringLiteral("3B9E6D02-C47A-4E15-8F29-A07B5D3E1C64");

// The six product identifiers, the new product first.
QStringList productIds();
// The edition code of an old edition's identifier; "NONE" for any other identifier.
QString editionCode(const QString& installerId);

// The machine-wide uninstall key of an installation.
QString uninstallKeyPath(const QString& installerId);
bool isInstalled(const QString& installerId);
// The installation's "Inno Setup: App Path"; nullopt when its uninstall key is missing.
std::optional<QString> installFolder(const QString& installerId);

// The machine's program-files folders; empty when unknown.
QString GetProgramFilesDir();
QString GetProgramFilesX86Dir();

}  // namespace Installations
}  // namespace qmx
