#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;
class RadioUserDefaults;
class UserDefaultsStore;

// The one-time hints: ReorderTip, MigrationTip, CopyTrackTip, LastFMAutoScroblingTip and
// AlternateStreamTip. A tip is shown once the tips are configured (the main view does that each
// time it comes on screen) and until the listener closes it; closing is remembered in the tips'
// own file, so a closed tip stays closed after a restart. Where a tip appears is up to each screen.
class Tips : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    // Changes whenever any tip's eligibility changes; bindings read it to re-evaluate.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    using MigrationStarter = std::function<void()>;

    static Tips *shared();
    static Tips *create(QQmlEngine *, QJSEngine *);
    // "<XDG data folder>/pellarin/tips.json".
    static QString standardFilePath();

    // Tips remembered in the file at `filePath`; actions change `settings`.
    Tips(const QString &filePath, RadioUserDefaults *settings, QObject *parent = nullptr);
    ~Tips() override;

    static QStringList tipIds();
    // Every text key of the tips: titles, messages and action titles.
    static QStringList textKeys();

    bool configured() const { return m_configured; }
    int revision() const { return m_revision; }

    // Sets the tips up; later calls change nothing.
    void configure();
    // Takes the set-up back: no tip shows until configure() runs again. For the still pictures,
    // which show the screens with and without their tips in one process.
    void unconfigure();

    // The tip's texts, looked up anew on each call: id, title, message, image (a symbol name) and
    // actions (a list of {id, title}). Empty for an unknown id.
    Q_INVOKABLE QVariantMap tip(const QString &id) const;
    // Whether the tip may be shown now.
    Q_INVOKABLE bool isEligible(const QString &id) const;
    // The listener closed the tip: it is not shown again, also after a restart.
    Q_INVOKABLE void invalidate(const QString &id);
    // The listener pressed the tip's action button. The action runs on a later turn; the tip stays
    // as it is (closing it is the screen's business).
    Q_INVOKABLE void performAction(const QString &tipId, const QString &actionId);

    // What MigrationTip's action starts; the shared tips start the favourites migration.
    void setMigrationStarter(MigrationStarter starter);

signals:
    void changed();

private:
    bool isInvalidated(const QString &id) const;
    void bump();

    std::unique_ptr<UserDefaultsStore> m_store;
    QPointer<RadioUserDefaults> m_settings;
    MigrationStarter m_startMigration;
    bool m_configured = false;
    int m_revision = 0;
};
