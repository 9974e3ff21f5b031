/*
 * Fills the settings screen's about row from the program's version and a LinksManager. Links are
 * listed and opened only in the manager's complete state. openLink looks up the manager's current
 * list by index, so the index must come from the links property as last read, and it opens the
 * address only when isWebAddress accepts it.
 */
#include "aboutrowmodel.h"

#include "app/views/models/webaddress.h"
#include "data/util/localization.h"
#include "data/util/openurl.h"
#include "services/links/linksmanager.h"
#include "weblinks.h"

AboutRowModel::AboutRowModel(LinksManager *links, std::optional<AppVersion> version, QObject *parent)
    : QObject(parent)
    , m_links(links)
    , m_version(version.value_or(Utils::appVersion()))
{
    if (m_links)
        connect(m_links, &LinksManager::stateChanged, this, &AboutRowModel::linksChanged);
}

QString AboutRowModel::title() const
{
    // The localised template takes the version string first and the build number second.
    return localized("app_name_version_build").arg(m_version.version, QString::number(m_version.build));
}

bool AboutRowModel::loading() const
{
    return m_links && m_links->state() == LinksManager::State::loading;
}

QVariantList AboutRowModel::links() const
{
    QVariantList shown;
    if (!m_links || m_links->state() != LinksManager::State::complete)
        return shown;
    for (const LinksManager::LinkRequest &link : m_links->links()) {
        shown.append(QVariantMap{
            {QStringLiteral("title"), link.name.isEmpty() ? link.link : link.name},
            {QStringLiteral("link"), link.link},
            {QStringLiteral("openable"), isWebAddress(link.link)},
        });
    }
    return shown;
}

void AboutRowModel::openLink(int index) const
{
    // Indices out of range, and any state other than complete, do nothing.
    if (!m_links || m_links->state() != LinksManager::State::complete || index < 0 ||
        index >= m_links->links().size())
        return;
    const QString link = m_links->links().at(index).link;
    if (isWebAddress(link))
        openURLString(link);
}
