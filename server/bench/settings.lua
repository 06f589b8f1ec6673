-- wrk: POST the app-settings request as the game sends it.
wrk.method = "POST"
wrk.body = '{"version":"1"}'
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
