// For tests: the profile (QSettings) kept in a scratch folder under a name of
// its own while the object lives, so no test reads or changes the user's
// settings.
#ifndef KX_TEST_SCOPED_PROFILE_H
#define KX_TEST_SCOPED_PROFILE_H

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include "scratch_folder.h"

namespace kxp {

class ScopedProfile {
public:
    ScopedProfile()
        : organization_(QCoreApplication::organizationName()), application_(QCoreApplication::applicationName())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder_.path().string()));
        QCoreApplication::setOrganizationName(QStringLiteral("kxtest-profile"));
        QCoreApplication::setApplicationName(QStringLiteral("kxtest"));
    }
    ~ScopedProfile()
    {
        QCoreApplication::setOrganizationName(organization_);
        QCoreApplication::setApplicationName(application_);
    }
    ScopedProfile(const ScopedProfile&) = delete;
    ScopedProfile& operator=(const ScopedProfile&) = delete;

    const kxtest::ScratchFolder& folder() const { return folder_; }

private:
    kxtest::ScratchFolder folder_;
    QString organization_, application_;
};

}  // namespace kxp

#endif
