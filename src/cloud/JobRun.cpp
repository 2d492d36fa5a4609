#include "BackendClient.h"

#include <app/PluginProcessor.h>

void BackendClient::runJob()
{
    owner.onBackendError ("Couldn't reach the backend. Is the proxy running?");
}
