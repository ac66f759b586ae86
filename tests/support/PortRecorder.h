#pragma once
// Records what a port does: the modem-line calls that reached it (UI thread),
// and how often its reader waited and its writer found everything drained.
#include "serial/SerialPort.h"

#include <atomic>
#include <vector>

struct ModemCall {
    serial::ModemLine line = serial::ModemLine::Dtr;
    bool on = false;
    bool operator==(const ModemCall& o) const { return line == o.line && on == o.on; }
};
using ModemLog = std::vector<ModemCall>;

class PortRecorder : public serial::PortObserver {
public:
    ModemLog modemCalls;
    std::atomic<unsigned long> waits{0};
    std::atomic<unsigned long> drains{0};

    void modemLine(serial::ModemLine line, bool on) override { modemCalls.push_back({line, on}); }
    void waited() override { ++waits; }
    void drained() override { ++drains; }
};
