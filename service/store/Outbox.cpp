/*
 * Collects mail records under a mutex; mails() returns a copy, so callers never hold the lock
 * while reading.
 */
#include "service/store/Outbox.h"

namespace service {

void Outbox::send(Mail mail)
{
    const std::lock_guard lock(m_mutex);
    m_mails.push_back(std::move(mail));
}

std::vector<Outbox::Mail> Outbox::mails() const
{
    const std::lock_guard lock(m_mutex);
    return m_mails;
}

} // namespace service
