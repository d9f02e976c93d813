#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace tobiiplugin {

// A real in fixed notation with the given decimals and the locale's decimal point, without trailing
// zeros and then without a trailing point: 12.50 gives "12.5", 30.00 gives "30".
QString numberText(double value, int decimals);

// The fixation parameters of the plug-in, read by its filters on every use.
struct FixationParameters
{
    float minFixationTime = 100.0f;
    float maxFixationTime = 400.0f;
    float fixationWindowLength = 20.0f;
    double saccadeThreshold = 30.0; // degrees per second
    double pixelsPerMm = 0.0;
    std::int32_t minFixationSamples = 0;
    std::int32_t maxFixationSamples = 0;
};

struct FixationSample
{
    double x = 0.0;
    double y = 0.0;
    std::int64_t time = 0;
};

// A dispersion filter for one eye: a moving window of recent gaze points that is a fixation while its
// points stay within a threshold of its weighted centre. The threshold in pixels corresponds to a fixed
// visual angle at the eye's current viewing distance.
class FixationFilter
{
public:
    explicit FixationFilter(const FixationParameters* parameters);

    void reset();
    void updateViewingDistance(double eyeX, double eyeY, double eyeZ, double gazeX, double gazeY, double gazeZ);
    bool addSample(double x, double y, std::int64_t time, int validity);
    // Trims the list to the maximum count and sets the centre; true when the list holds at least the
    // minimum count.
    bool computeCentre(QList<FixationSample>& list, FixationSample& centre) const;

    bool fixation() const { return m_fixation; }
    const FixationSample& windowCentre() const { return m_windowCentre; }
    bool windowEmpty() const { return m_window.isEmpty(); }
    double threshold() const { return m_threshold; }
    double viewingDistance() const { return m_viewingDistance; }
    const QList<double>& recentDistances() const { return m_recentDistances; }

private:
    const FixationParameters* m_parameters;
    bool m_fixation = false;
    double m_viewingDistance = 0.0;
    QList<double> m_recentDistances;
    double m_threshold = 0.0;
    QList<FixationSample> m_window;
    FixationSample m_windowCentre;
    QList<FixationSample> m_candidate;
    FixationSample m_candidateCentre;
};

} // namespace tobiiplugin
