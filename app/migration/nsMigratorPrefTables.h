// The preference records both suite migrators carry over, in order.
#pragma once
#include <vector>

#include "nsIPrefBranch.h"
#include "nsSuiteProfileMigrator.h"

// 43 records; the window layout is written under its newer name.
inline const std::vector<PrefTransform>& RuvarivirPrefTransforms() {
  static const std::vector<PrefTransform> kTable = {
    {"signon.SignonFileName", nullptr, nsIPrefBranch::PREF_STRING},
    {"mailnews.headers.showUserAgent", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mailnews.headers.showOrganization", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mail.collect_addressbook", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.collect_email_address_outgoing", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mail.wrap_long_lines", nullptr, nsIPrefBranch::PREF_BOOL},
    {"news.wrap_long_lines", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mailnews.customHeaders", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.default_html_action", nullptr, nsIPrefBranch::PREF_INT},
    {"mail.forward_message_mode", nullptr, nsIPrefBranch::PREF_INT},
    {"mail.SpellCheckBeforeSend", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mail.warn_on_send_accel_key", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mailnews.html_domains", nullptr, nsIPrefBranch::PREF_STRING},
    {"mailnews.plaintext_domains", nullptr, nsIPrefBranch::PREF_STRING},
    {"mailnews.headers.showUserAgent", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mailnews.headers.showOrganization", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mail.biff.play_sound", nullptr, nsIPrefBranch::PREF_BOOL},
    {"mail.biff.play_sound.type", nullptr, nsIPrefBranch::PREF_INT},
    {"mail.biff.play_sound.url", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.biff.show_alert", nullptr, nsIPrefBranch::PREF_BOOL},
    {"network.proxy.type", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.http", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.http_port", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.ftp", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.ftp_port", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.ssl", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.ssl_port", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.socks", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.socks_port", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.gopher", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.gopher_port", nullptr, nsIPrefBranch::PREF_INT},
    {"network.proxy.no_proxies_on", nullptr, nsIPrefBranch::PREF_STRING},
    {"network.proxy.autoconfig_url", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.accountmanager.accounts", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.accountmanager.defaultaccount", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.accountmanager.localfoldersserver", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.smtp.defaultserver", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.smtpservers", nullptr, nsIPrefBranch::PREF_STRING},
    {"msgcompose.font_face", nullptr, nsIPrefBranch::PREF_STRING},
    {"msgcompose.font_size", nullptr, nsIPrefBranch::PREF_STRING},
    {"msgcompose.text_color", nullptr, nsIPrefBranch::PREF_STRING},
    {"msgcompose.background_color", nullptr, nsIPrefBranch::PREF_STRING},
    {"mail.pane_config", "mail.pane_config.dynamic", nsIPrefBranch::PREF_INT},
  };
  return kTable;
}

// The records above, then the calendar's own.
inline const std::vector<PrefTransform>& DorivozarorPrefTransforms() {
  static const std::vector<PrefTransform> kTable = [] {
    std::vector<PrefTransform> table = RuvarivirPrefTransforms();
    static const PrefTransform kCalendar[] = {
        {"calendar.date.format", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.event.defaultlength", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.defaultsnoozelength", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.autorefresh.enabled", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.autorefresh.timeout", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.playsound", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.alarms.soundURL", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.alarms.show", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.alarms.showmissed", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.alarms.onforevents", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.onfortodos", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.eventalarmlen", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.eventalarmunit", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.alarms.todoalarmlen", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.alarms.todoalarmunit", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.categories.names", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.week.start", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.week.d0sundaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d1mondaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d2tuesdaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d3wednesdaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d4thursdaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d5fridaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.week.d6saturdaysoff", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.view.daystarthour", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.view.dayendhour", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.view.visiblehours", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.weeks.inview", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.previousweeks.inview", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.timezone.local", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.debug.log", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.debug.log.verbose", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.itip.compatSendMode", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.itip.email.log", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.migrator.enabled", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.migration.log", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.alarms.indicator.show", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.alarms.indicator.totaltime", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.cache.type", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.reminder.custom", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.date.formatTimeBeforeDate", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.allday.defaultTransparency", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.backup.days", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.backup.filenum", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.google.useHTTPMethodOverride", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.google.alarmClosest", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.google.sendEventNotifications", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.google.enableAttendees", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.google.migrate", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.wcap.log_level", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.wcap.log_file", nullptr, nsIPrefBranch::PREF_STRING},
        {"calendar.wcap.log_file_append", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.wcap.cache_last_results", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.wcap.cache_last_results_invalidate", nullptr, nsIPrefBranch::PREF_INT},
        {"calendar.wcap.subscriptions", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.wcap.no_get_calprops", nullptr, nsIPrefBranch::PREF_BOOL},
        {"calendar.wcap.confirmed_http_logins", nullptr, nsIPrefBranch::PREF_STRING},
    };
    table.insert(table.end(), std::begin(kCalendar), std::end(kCalendar));
    return table;
  }();
  return kTable;
}
