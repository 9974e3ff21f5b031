/*
 * Drives the volume row. CapsuleSlider turns relative drags into writes of a value it does not
 * own, reading and storing it through callbacks, and VolumeControlModel binds one to the
 * player_volume setting. The slider keeps a committed share plus the offset of the drag under way;
 * each write first passes the prior value to the old-value callback and raises a flag, so the
 * store's change signal during that write is not taken for an outside change. The model compares
 * the volume with that prior value to count bounces at 0 and 100.
 */
#include "volumecontrolmodel.h"

#include "app/views/models/playerfacade.h"
#include "data/settings/radiouserdefaults.h"

#include <cmath>

CapsuleSlider::CapsuleSlider(double lower, double upper, Reader read, Writer write, Writer writeOld,
                             QObject *parent)
    : QObject(parent)
    , m_lower(lower)
    , m_upper(upper)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_writeOld(std::move(writeOld))
{}

// A NaN or infinite value goes to the lower bound; std::clamp would return NaN unchanged.
double CapsuleSlider::clampedValue(double value) const
{
    if (!std::isfinite(value))
        return m_lower;
    return std::clamp(value, m_lower, m_upper);
}

void CapsuleSlider::appear()
{
    // Needs lower below upper; on 0 to 100 a value of 25 gives a share of 0.25.
    m_realProgress = (value() - m_lower) / (m_upper - m_lower);
    emit progressChanged();
}

void CapsuleSlider::writeFromProgress()
{
    // Read before the write, so writeOld gets the value as it was, not the new one.
    const double old = value();
    // While set, valueChangedOutside ignores the store's signal for this very write.
    m_writing = true;
    m_writeOld(old);
    // The share can leave 0 to 1 during a drag: committed 0.9 plus a dragged 0.3 maps to 120 on 0
    // to 100 and is clamped to 100.
    m_write(clampedValue(m_lower + progress() * (m_upper - m_lower)));
    m_writing = false;
    emit valueChanged();
}

void CapsuleSlider::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    // Starting and ending a drag both write the current share, so a press without movement writes
    // the same value back and still hands it to writeOld.
    writeFromProgress();
    emit editingChanged(active);
}

void CapsuleSlider::beginDrag()
{
    setActive(true);
}

void CapsuleSlider::dragTo(double translation, double width)
{
    // A drag that arrives without a press starts the drag itself.
    if (!m_active)
        setActive(true);
    // A slider without width (not laid out yet) cannot turn a distance into a share: the drag
    // changes nothing rather than writing a value that is not a number.
    const double share = translation / width;
    if (!(width > 0) || !std::isfinite(share))
        return;
    // The translation is the total since the press, so the offset replaces the last one: 50 points
    // on a 200-point slider gives 0.25.
    m_tempProgress = share;
    emit progressChanged();
    writeFromProgress();
}

void CapsuleSlider::endDrag()
{
    if (!m_active)
        return;
    // The offset is folded into the committed share and clamped, so an overshooting drag ends at
    // one end of the track.
    m_realProgress = std::clamp(m_realProgress + m_tempProgress, 0.0, 1.0);
    m_tempProgress = 0;
    emit progressChanged();
    // Runs last, so its write uses the committed share with the offset already reset to 0.
    setActive(false);
}

void CapsuleSlider::valueChangedOutside()
{
    if (m_writing)
        return;
    emit valueChanged();
    // While a drag runs the track keeps following the finger; only the value is announced.
    if (m_active)
        return;
    m_realProgress = (value() - m_lower) / (m_upper - m_lower);
    emit progressChanged();
}

VolumeControlModel::VolumeControlModel(QObject *parent)
    : VolumeControlModel(PlayerFacade::current()->settings(), parent)
{}

VolumeControlModel::VolumeControlModel(RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_slider(new CapsuleSlider(
          0, 100, [this] { return volume(); },
          [this](double value) {
              // Without settings the write is dropped.
              if (m_settings)
                  m_settings->setPlayer_volume(value);
          },
          [this](double old) { setOldVolume(old); }, this))
{
    if (m_settings) {
        connect(m_settings, &RadioUserDefaults::player_volumeChanged, this, [this] {
            // The slider is told first, so its value and track settle before volumeChanged and the
            // bounce check.
            m_slider->valueChangedOutside();
            emit volumeChanged();
            updateFlags();
        });
    }
    // The flags start from the current state without counting a bounce.
    m_atMinimum = atMinimum();
    m_atMaximum = atMaximum();
}

int VolumeControlModel::wavesFor(double level)
{
    // A level of 0, below 0 or NaN lights no wave.
    if (!(level > 0))
        return 0;
    // Rounds up with a small tolerance: 0.34 gives ceil(1.02), so 2 waves; exactly one third gives
    // 1 instead of 2 from rounding error; any level above 1 stays at 3.
    return std::min(waveCount, static_cast<int>(std::ceil(level * waveCount - 1e-9)));
}

double VolumeControlModel::volume() const
{
    const double volume = m_settings ? m_settings->player_volume() : 0;
    // A non-finite stored volume reads as 0.
    return std::isfinite(volume) ? volume : 0;
}

bool VolumeControlModel::atMinimum() const
{
    return volume() == 0 && volume() < m_oldVolume;
}

bool VolumeControlModel::atMaximum() const
{
    return volume() == 100 && m_oldVolume < volume();
}

void VolumeControlModel::appear()
{
    // Without settings the old volume is 0, so a volume of 0 does not count as a drop to the
    // minimum.
    setOldVolume(m_settings ? m_settings->systemVolume() : 0);
    m_slider->appear();
    // Coming on screen sets the flags without a bounce.
    m_atMinimum = atMinimum();
    m_atMaximum = atMaximum();
    emit flagsChanged();
}

void VolumeControlModel::setOldVolume(double volume)
{
    m_oldVolume = volume;
}

void VolumeControlModel::updateFlags()
{
    const bool minimum = atMinimum();
    const bool maximum = atMaximum();
    // Each flag that flipped, either way, bumps its own counter and bounce signal; flagsChanged
    // goes once for both.
    const bool changed = minimum != m_atMinimum || maximum != m_atMaximum;
    if (minimum != m_atMinimum) {
        m_atMinimum = minimum;
        ++m_minimumBounces;
        emit minimumBounced();
    }
    if (maximum != m_atMaximum) {
        m_atMaximum = maximum;
        ++m_maximumBounces;
        emit maximumBounced();
    }
    if (changed)
        emit flagsChanged();
}
