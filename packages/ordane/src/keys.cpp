/*
 * Translates between key names and small numbers, where a name's number is its position in
 * `KEY_NAMES`. Going from number to name is an array index; going from name to number uses a hash
 * map built from the same array on first use, so the two directions can't drift apart. Neither
 * lookup fails hard: an unlisted name gives nullopt and a number past the end gives an empty view.
 * The tables don't change once built, so threads may read them together.
 */
#include "ordane/keys.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

namespace ordane {

namespace {

// Position is the number: `Unidentified` is 0, `Alt` is 1 and `Enter` is 15. Inserting or
// reordering names renumbers others and changes the meaning of numbers kept elsewhere, so new
// names belong at the end, with the array size raised to match.
constexpr std::array<std::string_view, 307> KEY_NAMES = {
    "Unidentified", "Alt", "AltGraph", "CapsLock", "Control", "Fn", "FnLock", "Meta", "NumLock", "ScrollLock",
    "Shift", "Symbol", "SymbolLock", "Hyper", "Super", "Enter", "Tab", "ArrowDown", "ArrowLeft", "ArrowRight",
    "ArrowUp", "End", "Home", "PageDown", "PageUp", "Backspace", "Clear", "Copy", "CrSel", "Cut", "Delete",
    "EraseEof", "ExSel", "Insert", "Paste", "Redo", "Undo", "Accept", "Again", "Attn", "Cancel",
    "ContextMenu", "Escape", "Execute", "Find", "Help", "Pause", "Play", "Props", "Select", "ZoomIn",
    "ZoomOut", "BrightnessDown", "BrightnessUp", "Eject", "LogOff", "Power", "PowerOff", "PrintScreen",
    "Hibernate", "Standby", "WakeUp", "AllCandidates", "Alphanumeric", "CodeInput", "Compose", "Convert",
    "Dead", "FinalMode", "GroupFirst", "GroupLast", "GroupNext", "GroupPrevious", "ModeChange",
    "NextCandidate", "NonConvert", "PreviousCandidate", "Process", "SingleCandidate", "HangulMode",
    "HanjaMode", "JunjaMode", "Eisu", "Hankaku", "Hiragana", "HiraganaKatakana", "KanaMode", "KanjiMode",
    "Katakana", "Romaji", "Zenkaku", "ZenkakuHankaku", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
    "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35", "Soft1", "Soft2", "Soft3",
    "Soft4", "ChannelDown", "ChannelUp", "Close", "MailForward", "MailReply", "MailSend", "MediaClose",
    "MediaFastForward", "MediaPause", "MediaPlay", "MediaPlayPause", "MediaRecord", "MediaRewind",
    "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "New", "Open", "Print", "Save", "SpellCheck",
    "Key11", "Key12", "AudioBalanceLeft", "AudioBalanceRight", "AudioBassBoostDown", "AudioBassBoostToggle",
    "AudioBassBoostUp", "AudioFaderFront", "AudioFaderRear", "AudioSurroundModeNext", "AudioTrebleDown",
    "AudioTrebleUp", "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MicrophoneToggle",
    "MicrophoneVolumeDown", "MicrophoneVolumeUp", "MicrophoneVolumeMute", "SpeechCorrectionList",
    "SpeechInputToggle", "LaunchApplication1", "LaunchApplication2", "LaunchCalendar", "LaunchContacts",
    "LaunchMail", "LaunchMediaPlayer", "LaunchMusicPlayer", "LaunchPhone", "LaunchScreenSaver",
    "LaunchSpreadsheet", "LaunchWebBrowser", "LaunchWebCam", "LaunchWordProcessor", "BrowserBack",
    "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch", "BrowserStop",
    "AppSwitch", "Call", "Camera", "CameraFocus", "EndCall", "GoBack", "GoHome", "HeadsetHook",
    "LastNumberRedial", "Notification", "MannerMode", "VoiceDial", "TV", "TV3DMode", "TVAntennaCable",
    "TVAudioDescription", "TVAudioDescriptionMixDown", "TVAudioDescriptionMixUp", "TVContentsMenu",
    "TVDataService", "TVInput", "TVInputComponent1", "TVInputComponent2", "TVInputComposite1",
    "TVInputComposite2", "TVInputHDMI1", "TVInputHDMI2", "TVInputHDMI3", "TVInputHDMI4", "TVInputVGA1",
    "TVMediaContext", "TVNetwork", "TVNumberEntry", "TVPower", "TVRadioService", "TVSatellite",
    "TVSatelliteBS", "TVSatelliteCS", "TVSatelliteToggle", "TVTerrestrialAnalog", "TVTerrestrialDigital",
    "TVTimer", "AVRInput", "AVRPower", "ColorF0Red", "ColorF1Green", "ColorF2Yellow", "ColorF3Blue",
    "ColorF4Grey", "ColorF5Brown", "ClosedCaptionToggle", "Dimmer", "DisplaySwap", "DVR", "Exit",
    "FavoriteClear0", "FavoriteClear1", "FavoriteClear2", "FavoriteClear3", "FavoriteRecall0",
    "FavoriteRecall1", "FavoriteRecall2", "FavoriteRecall3", "FavoriteStore0", "FavoriteStore1",
    "FavoriteStore2", "FavoriteStore3", "Guide", "GuideNextDay", "GuidePreviousDay", "Info", "InstantReplay",
    "Link", "ListProgram", "LiveContent", "Lock", "MediaApps", "MediaAudioTrack", "MediaLast",
    "MediaSkipBackward", "MediaSkipForward", "MediaStepBackward", "MediaStepForward", "MediaTopMenu",
    "NavigateIn", "NavigateNext", "NavigateOut", "NavigatePrevious", "NextFavoriteChannel", "NextUserProfile",
    "OnDemand", "Pairing", "PinPDown", "PinPMove", "PinPToggle", "PinPUp", "PlaySpeedDown", "PlaySpeedReset",
    "PlaySpeedUp", "RandomToggle", "RcLowBattery", "RecordSpeedNext", "RfBypass", "ScanChannelsToggle",
    "ScreenModeNext", "Settings", "SplitScreenToggle", "STBInput", "STBPower", "Subtitle", "Teletext",
    "VideoModeNext", "Wink", "ZoomToggle",
};

// The map's keys are views of the string literals in `KEY_NAMES`, which live as long as the
// program, so no text is copied.
const std::unordered_map<std::string_view, std::uint16_t>& key_numbers() {
    // A static local is initialised once, even when several threads make the first call together;
    // later calls only return the reference.
    static const auto table = [] {
        std::unordered_map<std::string_view, std::uint16_t> t;
        // `emplace` keeps the first entry for a repeated name, so the lower number would win. With
        // an array of 307 the index fits 16 bits easily.
        for (std::size_t i = 0; i < KEY_NAMES.size(); ++i) t.emplace(KEY_NAMES[i], std::uint16_t(i));
        return t;
    }();
    return table;
}

}  // namespace

// Names match exactly, capitals included: `Enter` gives 15, `enter` gives nullopt. `Unidentified`
// gives 0, so callers must test the optional and not the number.
std::optional<std::uint16_t> named_key_number(std::string_view name) {
    const auto& t = key_numbers();
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

std::string_view named_key_name(std::uint16_t number) {
    // The bound check lets any 16-bit number in: 15 gives `Enter`, while 307 and above give an
    // empty view.
    return number < KEY_NAMES.size() ? KEY_NAMES[number] : std::string_view();
}

// Valid numbers run from 0 to one less than this.
std::size_t named_key_count() { return KEY_NAMES.size(); }

}  // namespace ordane
