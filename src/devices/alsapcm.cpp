/*
 * Lists, opens and drives ALSA devices as non-blocking 16-bit stereo streams. A system draws its
 * candidates from its own configuration or from the machine's cards; Devices and Open both go
 * through OpenPcm and Configure, so a listed device has been tried in the very format it will run
 * in. Open hands the configured handle to a TAlsaStream, which owns it from then on and passes the
 * results of its transfers through Answer, where xruns are recovered. CurrentPcmSystem picks an
 * installed system before the machine's.
 */
#include "devices/alsapcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace qv {
namespace {

// Room for the longest play-ahead (400 ms) and the driver's margin above it.
constexpr snd_pcm_uframes_t kBufferFrames = 32768;
// About 23 ms at 44100 Hz (1024 / 44100), so 32 periods fill the buffer asked for; both sizes are
// wishes that ALSA may round.
constexpr snd_pcm_uframes_t kPeriodFrames = 1024;

// ALSA prints its own diagnostics on standard error; the driver reports
// failures to the user itself, so they are kept quiet.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaDiagnostics()
{
    // The handler holds for the whole process, so setting it once serves every system made later.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

// Not owned; null means the machine's system.
IPcmSystem* gInstalledPcmSystem = nullptr;

snd_pcm_stream_t StreamOf(TPcmDirection direction)
{
    return direction == TPcmDirection::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// Sets 44100 Hz, 16-bit stereo and a buffer of about kBufferFrames; 0 or an
// ALSA error code.
int Configure(snd_pcm_t* pcm, TPcmDirection direction, snd_pcm_uframes_t& bufferFrames)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = kPeriodFrames;
    bufferFrames = kBufferFrames;
    // Starts from everything the device can do, and each call below narrows it. After the first
    // failure the rest are skipped and its code is answered.
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error >= 0)
        error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0)
        error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    if (error >= 0)
        error = snd_pcm_hw_params_set_channels(pcm, hw, kPcmChannels);
    // The last 0 asks for exactly this rate; a device that cannot run at it fails here.
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate(pcm, hw, kPcmRate, 0);
    // Writes the size the device really grants back into bufferFrames, which Open passes to the
    // stream as its capacity.
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferFrames);
    if (error >= 0)
        error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (error >= 0)
        error = snd_pcm_hw_params(pcm, hw);
    // Capture needs no start threshold: Start and the recovery in Answer start it explicitly.
    if (error < 0 || direction == TPcmDirection::Capture)
        return error;
    // Playback starts with the first frame written, also after an underrun.
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    error = snd_pcm_sw_params_current(pcm, sw);
    if (error >= 0)
        error = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    if (error >= 0)
        error = snd_pcm_sw_params(pcm, sw);
    return error;
}

class TAlsaStream : public IPcmStream {
public:
    TAlsaStream(snd_pcm_t* pcm, TPcmDirection direction, int capacity)
        : mpPcm(pcm), mDirection(direction), mCapacity(capacity)
    {
    }
    // Dropping discards the frames still queued instead of playing them out, so closing does not
    // wait for the buffer to empty.
    ~TAlsaStream() override
    {
        snd_pcm_drop(mpPcm);
        snd_pcm_close(mpPcm);
    }
    TAlsaStream(const TAlsaStream&) = delete;
    TAlsaStream& operator=(const TAlsaStream&) = delete;

    int Capacity() const override { return mCapacity; }

    // For capture the frames ready to be read, for playback those written but not yet heard. A
    // negative delay counts as 0, and an error goes through Answer, so an xrun noticed here is
    // recovered here too.
    int Queued() override
    {
        if (mDirection == TPcmDirection::Capture)
            return Answer(snd_pcm_avail(mpPcm));
        snd_pcm_sframes_t delay = 0;
        const int error = snd_pcm_delay(mpPcm, &delay);
        return error < 0 ? Answer(error) : int(delay > 0 ? delay : 0);
    }

    // The handle is non-blocking: fewer frames than count may be taken, and a full buffer
    // (-EAGAIN) answers 0.
    int Write(const int16_t* frames, int count) override { return Answer(snd_pcm_writei(mpPcm, frames, snd_pcm_uframes_t(count))); }
    int Read(int16_t* frames, int count) override { return Answer(snd_pcm_readi(mpPcm, frames, snd_pcm_uframes_t(count))); }
    bool Start() override { return snd_pcm_start(mpPcm) >= 0; }

private:
    // A count as it is, nothing for "try again", kPcmXrun after recovering
    // from an xrun or a suspend (recording goes on at once).
    int Answer(snd_pcm_sframes_t result)
    {
        if (result >= 0)
            return int(result);
        if (result != -EPIPE && result != -ESTRPIPE)
            return 0;
        // Recovery from an xrun leaves the stream prepared but not running. Capture is started
        // again here; playback restarts with the next frame written, through the start threshold
        // of 1.
        snd_pcm_recover(mpPcm, int(result), 1);
        if (mDirection == TPcmDirection::Capture)
            snd_pcm_start(mpPcm);
        return kPcmXrun;
    }

    snd_pcm_t* mpPcm;
    TPcmDirection mDirection;
    int mCapacity;
};

// A device as the user sees it and as ALSA opens it.
struct TCandidate {
    std::string name;
    std::string pcm;
};

// Owns mpConfig when there is one, and that pointer alone decides where candidates come from and
// which ALSA call opens them.
class TAlsaPcmSystem : public IPcmSystem {
public:
    // Takes the configuration (null: the machine's).
    explicit TAlsaPcmSystem(snd_config_t* config) : mpConfig(config) { SilenceAlsaDiagnostics(); }
    ~TAlsaPcmSystem() override
    {
        if (mpConfig)
            snd_config_delete(mpConfig);
    }
    TAlsaPcmSystem(const TAlsaPcmSystem&) = delete;
    TAlsaPcmSystem& operator=(const TAlsaPcmSystem&) = delete;

    // The candidates that open in the format; one in use by another program
    // counts too, so that choosing it reports that it is in use.
    std::vector<std::string> Devices(TPcmDirection direction) override
    {
        std::vector<std::string> names;
        for (const TCandidate& c : Candidates()) {
            snd_pcm_uframes_t frames = 0;
            snd_pcm_t* pcm = nullptr;
            // Only a real open and configuration shows whether the device takes the format, so
            // each one is opened briefly and closed again.
            const int error = OpenPcm(c.pcm, direction, &pcm, frames);
            if (pcm)
                snd_pcm_close(pcm);
            if (error >= 0 || error == -EBUSY)
                names.push_back(c.name);
        }
        return names;
    }

    TPcmStreamPtr Open(const std::string& name, TPcmDirection direction) override
    {
        for (const TCandidate& c : Candidates()) {
            if (c.name != name)
                continue;
            snd_pcm_uframes_t frames = 0;
            snd_pcm_t* pcm = nullptr;
            if (OpenPcm(c.pcm, direction, &pcm, frames) < 0) {
                // A handle here means that the open worked and the configuration failed, so it
                // still has to be closed.
                if (pcm)
                    snd_pcm_close(pcm);
                return nullptr;
            }
            return std::make_unique<TAlsaStream>(pcm, direction, int(frames));
        }
        return nullptr;
    }

private:
    // Opens and configures; the handle is left for the caller to close, also
    // after a failed configuration.
    int OpenPcm(const std::string& pcmName, TPcmDirection direction, snd_pcm_t** pcm, snd_pcm_uframes_t& frames)
    {
        const int error = mpConfig ? snd_pcm_open_lconf(pcm, pcmName.c_str(), StreamOf(direction), SND_PCM_NONBLOCK, mpConfig)
                                   : snd_pcm_open(pcm, pcmName.c_str(), StreamOf(direction), SND_PCM_NONBLOCK);
        // Null tells the callers that there is nothing to close, unlike after a failed Configure.
        if (error < 0) {
            *pcm = nullptr;
            return error;
        }
        return Configure(*pcm, direction, frames);
    }

    std::vector<TCandidate> Candidates() const { return mpConfig ? ConfiguredPcms() : MachinePcms(); }

    std::vector<TCandidate> ConfiguredPcms() const
    {
        std::vector<TCandidate> pcms;
        snd_config_t* block = nullptr;
        // A text without a "pcm" block is valid and simply offers no devices.
        if (snd_config_search(mpConfig, "pcm", &block) < 0)
            return pcms;
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, block)
        {
            const char* id = nullptr;
            if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0 && id)
                pcms.push_back({id, id});
        }
        return pcms;
    }

    static std::vector<TCandidate> MachinePcms()
    {
        std::vector<TCandidate> pcms{{"default", "default"}};
        // Starting from -1, snd_card_next gives the first card and then each following one, and
        // sets -1 after the last, which ends the loop.
        for (int card = -1; snd_card_next(&card) >= 0 && card >= 0;) {
            char* name = nullptr;
            // Card 0 opens as "plughw:0", whose plug layer converts formats the hardware lacks.
            if (snd_card_get_name(card, &name) >= 0 && name)
                pcms.push_back({name, "plughw:" + std::to_string(card)});
            // ALSA allocates the name for the caller; freeing null after a failure does nothing.
            free(name);
        }
        return pcms;
    }

    snd_config_t* mpConfig;
};

} // namespace

std::unique_ptr<IPcmSystem> NewAlsaPcmSystem() { return std::make_unique<TAlsaPcmSystem>(nullptr); }

std::unique_ptr<IPcmSystem> NewAlsaPcmSystem(const std::string& configText)
{
    snd_config_t* config = nullptr;
    snd_input_t* input = nullptr;
    if (snd_config_top(&config) < 0)
        return nullptr;
    int error = snd_input_buffer_open(&input, configText.data(), ssize_t(configText.size()));
    if (error >= 0) {
        error = snd_config_load(config, input);
        // Closed whether or not the text parsed; the loaded tree no longer needs it.
        snd_input_close(input);
    }
    if (error < 0) {
        snd_config_delete(config);
        return nullptr;
    }
    // The system takes the tree over and deletes it in its destructor.
    return std::make_unique<TAlsaPcmSystem>(config);
}

IPcmSystem& CurrentPcmSystem()
{
    if (gInstalledPcmSystem)
        return *gInstalledPcmSystem;
    // Made on first use, so a program that installs its own system beforehand never creates this
    // one.
    static const std::unique_ptr<IPcmSystem> machine = NewAlsaPcmSystem();
    return *machine;
}

// Answers the system installed before, so that a caller can put it back; the caller keeps
// ownership of both.
IPcmSystem* SetPcmSystem(IPcmSystem* system) { return std::exchange(gInstalledPcmSystem, system); }

} // namespace qv
