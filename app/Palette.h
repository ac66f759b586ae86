#pragma once
// The colours the windows give their texts and pictures, each fact once.
#include <QRgb>

namespace palette {

// The main window's receive view.
inline constexpr QRgb kSent = qRgb(0, 0, 255);          // a line sent to the controller
inline constexpr QRgb kRouted = qRgb(128, 0, 128);      // a line routed to the preview
inline constexpr QRgb kReportLine = qRgb(0, 128, 0);    // a report line
inline constexpr QRgb kReportCodes = qRgb(255, 0, 0);   // its byte codes, with "[hex]"
inline constexpr QRgb kRefused = qRgb(255, 0, 0);       // a line that went nowhere
inline constexpr QRgb kCaptureFailed = qRgb(255, 0, 0); // the traffic's record failed
inline constexpr QRgb kWarning = qRgb(255, 0, 0);       // what the link did not send, whole
inline constexpr QRgb kEvent = qRgb(255, 0, 0);         // an event, in the view and the status bar
// The armed jog keys: the frame round the arrows and the status bar's note.
inline constexpr QRgb kArmed = qRgb(255, 120, 0); // orange
inline constexpr QRgb kArmedText = qRgb(0, 0, 0);
// The x position read-out.
inline constexpr QRgb kXReadout = qRgb(0, 0, 128); // navy
// A read-out or end-stop picture whose value is not live (its source closed,
// lost or silent, or never reported): grey on grey, still readable (5:1).
inline constexpr QRgb kMutedText = qRgb(96, 96, 96);
inline constexpr QRgb kMutedGround = qRgb(228, 228, 228);

// The preview's log: routed lines, and what its reader did or refused.
inline constexpr QRgb kPreviewRouted = kRouted;
inline constexpr QRgb kReader = qRgb(255, 0, 0);
// The preview's path picture.
inline constexpr QRgb kPathGround = qRgb(255, 255, 255);
inline constexpr QRgb kPathLine = qRgb(0, 0, 0);
inline constexpr QRgb kPathStart = qRgb(0, 0, 255);
inline constexpr QRgb kPathEnd = qRgb(255, 0, 0);

} // namespace palette
