#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace service {

// The mail the service would have sent (password help, PIN reminders); nothing leaves the machine.
// The admin interface lists it.
class Outbox
{
public:
    struct Mail
    {
        std::string to;
        std::string subject;
    };

    void send(Mail mail);
    std::vector<Mail> mails() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Mail> m_mails;
};

} // namespace service
