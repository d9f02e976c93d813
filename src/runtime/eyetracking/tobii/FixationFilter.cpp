/*
 * Decides for one eye, sample by sample, whether the gaze rests. updateViewingDistance turns the
 * eye's distance into a pixel threshold, and addSample compares each point with the weighted
 * centres of two lists: the current window and a candidate for the place the gaze may have moved
 * to. A candidate that a further sample confirms replaces the window. The distance has to be
 * updated before the first sample is added, since the threshold is 0 after a reset and no point
 * lies within it.
 */
#include "runtime/eyetracking/tobii/FixationFilter.h"

#include <QLocale>

#include <cmath>

namespace tobiiplugin {

namespace {

double distance(double ax, double ay, double bx, double by)
{
    return std::hypot(ax - bx, ay - by);
}

// Smoothing and hysteresis of the viewing distance, in the tracker's 3-D units.
constexpr int kRecentDistances = 5;
constexpr double kDistanceHysteresis = 2.54;

} // namespace

QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // The locale's point goes in before the trimming, which looks for that same text.
    const QString point = QLocale().decimalPoint();
    text.replace(QLatin1Char('.'), point);
    // Without decimals the zeros belong to the number: trimming would turn 100 into 1.
    if (decimals > 0) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

FixationFilter::FixationFilter(const FixationParameters* parameters) : m_parameters(parameters)
{
    reset();
}

void FixationFilter::reset()
{
    m_fixation = false;
    // The next activation measures its distance afresh: a kept distance would hold the threshold at 0
    // for as long as the participant stays where they sat, and no fixation would ever be reported.
    m_viewingDistance = 0.0;
    m_recentDistances.clear();
    m_threshold = 0.0;
    m_window.clear();
    m_windowCentre.x = m_windowCentre.y = 0.0;
    m_candidate.clear();
    m_candidateCentre.x = m_candidateCentre.y = 0.0;
}

void FixationFilter::updateViewingDistance(double eyeX, double eyeY, double eyeZ, double gazeX, double gazeY,
                                           double gazeZ)
{
    const double d = std::sqrt((eyeX - gazeX) * (eyeX - gazeX) + (eyeY - gazeY) * (eyeY - gazeY)
                               + (eyeZ - gazeZ) * (eyeZ - gazeZ));
    m_recentDistances.append(d);
    if (m_recentDistances.size() > kRecentDistances)
        m_recentDistances.removeFirst();
    // Later distances weigh more: 600 followed by 612 gives (1 * 600 + 2 * 612) / 3 = 608.
    double weighted = 0.0;
    double weights = 0.0;
    for (int i = 0; i < m_recentDistances.size(); ++i) {
        weighted += (i + 1) * m_recentDistances.at(i);
        weights += i + 1;
    }
    const double m = weighted / weights;
    // A distance of 0 means not yet measured. After that, small movements of the head leave the
    // threshold alone, so it does not jitter from sample to sample.
    if (m_viewingDistance == 0.0 || m < m_viewingDistance - kDistanceHysteresis
        || m > m_viewingDistance + kDistanceHysteresis) {
        m_viewingDistance = m;
        // The threshold in degrees per second becomes degrees per millisecond, then a length at
        // this distance, then pixels, then the travel over the window length. With 30 degrees,
        // distance 600, 4 pixels per mm and length 20: tan(0.03 degrees) * 600 * 4 * 20 is about
        // 25 pixels.
        m_threshold = std::tan(m_parameters->saccadeThreshold / 1000.0 * M_PI / 180.0) * m * m_parameters->pixelsPerMm
                      * m_parameters->fixationWindowLength;
    }
}

// Returns whether the sample leaves the eye in a fixation. The first reliable sample only opens
// the window.
bool FixationFilter::addSample(double x, double y, std::int64_t time, int validity)
{
    m_fixation = false;
    if (m_window.isEmpty()) {
        if (validity < 2) {
            m_window.append(FixationSample{x, y, time});
            computeCentre(m_window, m_windowCentre);
        }
        return false;
    }
    // An unreliable sample repeats the window's newest point, but its decisions use the point as
    // delivered.
    const FixationSample stored = validity < 2 ? FixationSample{x, y, time} : m_window.last();
    const double d1 = distance(m_windowCentre.x, m_windowCentre.y, x, y);
    if (m_candidate.isEmpty()) {
        if (d1 < m_threshold) {
            m_window.append(stored);
            m_fixation = computeCentre(m_window, m_windowCentre);
            return m_fixation;
        }
        // One distant point may be an outlier, so it is set aside as a candidate and the window
        // stays.
        m_candidate.append(stored);
        computeCentre(m_candidate, m_candidateCentre);
        return false;
    }
    const double d2 = distance(m_candidateCentre.x, m_candidateCentre.y, x, y);
    if (d2 >= d1) {
        if (d1 < m_threshold) {
            m_window.append(stored);
            m_fixation = computeCentre(m_window, m_windowCentre);
            return m_fixation;
        }
        m_candidate.clear();
        m_candidate.append(stored);
        m_candidateCentre = stored;
        return false;
    }
    // A second point near the candidate confirms the move: the candidate becomes the window and
    // the old one is given up.
    if (d2 < m_threshold) {
        m_candidate.append(stored);
        m_window = m_candidate;
        m_candidate.clear();
        m_candidateCentre.x = m_candidateCentre.y = 0.0;
        m_fixation = computeCentre(m_window, m_windowCentre);
        return m_fixation;
    }
    m_candidate.clear();
    m_candidateCentre.x = m_candidateCentre.y = 0.0;
    m_candidate.append(stored);
    computeCentre(m_candidate, m_candidateCentre);
    return false;
}

bool FixationFilter::computeCentre(QList<FixationSample>& list, FixationSample& centre) const
{
    const std::int64_t start = list.isEmpty() ? 0 : list.first().time;
    while (list.size() > std::max(0, m_parameters->maxFixationSamples))
        list.removeFirst();
    if (list.isEmpty()) {
        centre.x = centre.y = 0.0;
    } else {
        double x = 0.0;
        double y = 0.0;
        double weights = 0.0;
        for (int i = 0; i < list.size(); ++i) {
            // Weights grow with age order: x values 10 and 16 give (10 + 2 * 16) / 3 = 14.
            x += (i + 1) * list.at(i).x;
            y += (i + 1) * list.at(i).y;
            weights += i + 1;
        }
        centre.x = x / weights;
        centre.y = y / weights;
        centre.time = start;
    }
    return list.size() >= m_parameters->minFixationSamples;
}

} // namespace tobiiplugin
