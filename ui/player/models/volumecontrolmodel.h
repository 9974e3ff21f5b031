#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class RadioUserDefaults;

// A capsule slider over a range. The track shows the committed position plus the offset of the drag
// under way. A drag is relative: a press without movement changes nothing, and the slider's full
// width moves the value across the whole range. Each write first hands the value as it was to
// `oldValue`, and every value written lies within the range. While a drag runs the track is 1.2
// times as high. A change of the value from outside moves the track only while no drag runs.
class CapsuleSlider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the control that owns its value.")
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(double heightScale READ heightScale NOTIFY activeChanged)

public:
    using Reader = std::function<double()>;
    using Writer = std::function<void(double)>;

    // The value lives elsewhere: `read` gives it, `write` stores it, `writeOld` receives the value as
    // it was before each write. `lower` must be below `upper`.
    CapsuleSlider(double lower, double upper, Reader read, Writer write, Writer writeOld,
                  QObject *parent = nullptr);

    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    double value() const { return m_read(); }
    // The covered share of the track, committed plus dragged, as drawn (0 to 1 at rest).
    double progress() const { return m_realProgress + m_tempProgress; }
    double committedProgress() const { return m_realProgress; }
    bool isActive() const { return m_active; }
    double heightScale() const { return m_active ? 1.2 : 1.0; }

    // The slider came on screen: the track follows the value.
    Q_INVOKABLE void appear();
    // A press on the track (a drag of length 0 begins).
    Q_INVOKABLE void beginDrag();
    // The drag moved `translation` points sideways since it began, on a slider `width` points wide.
    Q_INVOKABLE void dragTo(double translation, double width);
    // The drag ended (or was cancelled).
    Q_INVOKABLE void endDrag();
    // The value changed elsewhere.
    void valueChangedOutside();

signals:
    void valueChanged();
    void progressChanged();
    void activeChanged();
    // true when a drag begins, false when it ends.
    void editingChanged(bool editing);

private:
    void setActive(bool active);
    void writeFromProgress();
    double clampedValue(double value) const;

    double m_lower;
    double m_upper;
    Reader m_read;
    Writer m_write;
    Writer m_writeOld;
    double m_realProgress = 0;
    double m_tempProgress = 0;
    bool m_active = false;
    bool m_writing = false;
};

// The volume row: a speaker on the left that bounces when a drag brings the volume down to 0, the
// capsule slider over `player_volume` (0 to 100), and a speaker whose waves fill with the level on
// the right, which bounces when a drag brings the volume up to 100.
class VolumeControlModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CapsuleSlider *slider READ slider CONSTANT)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(double level READ level NOTIFY volumeChanged)
    Q_PROPERTY(int waveCount READ drawnWaves CONSTANT)
    Q_PROPERTY(int litWaves READ litWaves NOTIFY volumeChanged)
    Q_PROPERTY(bool atMinimum READ atMinimum NOTIFY flagsChanged)
    Q_PROPERTY(bool atMaximum READ atMaximum NOTIFY flagsChanged)
    Q_PROPERTY(int minimumBounces READ minimumBounces NOTIFY minimumBounced)
    Q_PROPERTY(int maximumBounces READ maximumBounces NOTIFY maximumBounced)

public:
    static constexpr int waveCount = 3;

    // On the settings behind the QML Player.
    explicit VolumeControlModel(QObject *parent = nullptr);
    explicit VolumeControlModel(RadioUserDefaults *settings, QObject *parent = nullptr);

    // How many of the speaker's three waves are lit for a level from 0 to 1.
    static int wavesFor(double level);

    CapsuleSlider *slider() const { return m_slider; }
    // The waves the loud speaker draws, lit or not.
    int drawnWaves() const { return waveCount; }
    double volume() const;
    double oldVolume() const { return m_oldVolume; }
    // The volume as a share of the range, for the waves.
    double level() const { return volume() / 100.0; }
    int litWaves() const { return wavesFor(level()); }
    // The volume is 0 and was higher before the slider's latest write.
    bool atMinimum() const;
    // The volume is 100 and was lower before the slider's latest write.
    bool atMaximum() const;
    // Each change of a flag, either way, bounces its symbol once.
    int minimumBounces() const { return m_minimumBounces; }
    int maximumBounces() const { return m_maximumBounces; }

    // The row came on screen: the old volume starts at the system volume.
    Q_INVOKABLE void appear();

signals:
    void volumeChanged();
    void flagsChanged();
    void minimumBounced();
    void maximumBounced();

private:
    void setOldVolume(double volume);
    void updateFlags();

    QPointer<RadioUserDefaults> m_settings;
    CapsuleSlider *m_slider;
    double m_oldVolume = 0;
    bool m_atMinimum = false;
    bool m_atMaximum = false;
    int m_minimumBounces = 0;
    int m_maximumBounces = 0;
};
