#include "TForm1.h"

void TForm1::setupRelay() {}

void TForm1::relayBroadcast(const QByteArray&) {}

void TForm1::clientLinkSend(const QByteArray&) {}
