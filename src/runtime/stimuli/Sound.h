#pragma once

#include "runtime/stimuli/Stimulus.h"

#include <QStringList>

#include <cstdint>

namespace vortelan {

class Expression;

// The sound stimulus: one WAV file per presentation, chosen from its items. Its items are decoded
// into the wave cache while the script is built; prepare makes a buffer with the volume and pan
// evaluated then, present starts it, erase stops it and release gives it back.
class Sound : public Stimulus
{
public:
    Sound(const QString& name, const QString& label);
    ~Sound() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    bool isMedia() const override { return true; }
    int parseAttribute(AttributeSetting& setting) override;

    // Stimulus
    bool erase() override;
    bool prepare() override;
    void release() override;
    bool present() override;
    bool isPlaying() override;
    void loadItems() override;

    bool createSoundBuffer();
    bool holdsBuffer() const { return m_holdsBuffer; }
    std::int32_t buffer() const { return m_buffer; }

    Expression* volume = nullptr; // owned
    Expression* pan = nullptr;    // owned

private:
    // The run log's line for the sounds read as the trial prepared, which started the trial that late.
    void logLoadAtTrial(std::int64_t ms) const;

    std::int32_t m_buffer = 0;
    // Items set at run time that this preparation read.
    QStringList m_loadedAtRunTime;
    bool m_holdsBuffer = false;
};

} // namespace vortelan
