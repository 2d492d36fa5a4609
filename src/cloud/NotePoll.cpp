#include "BackendClient.h"

void BackendClient::NotePoll::run()
{
}
