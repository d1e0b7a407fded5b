// Local date and time for the operation report; replaceable so that a report can be checked.
#pragma once

struct ReportTime {
    int year;   // four digits
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute;
    int second;
};

using ReportClock = ReportTime (*)();

ReportTime LocalReportTime();
