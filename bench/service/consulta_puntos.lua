-- wrk request: the dashboard's points query for the demo's largest branch.
wrk.method = "POST"
wrk.body = '{"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"35","tipo":"Todos"}'
wrk.headers["Content-Type"] = "application/json; charset=utf-8"

-- Any answer but 200 is counted apart, so that a fast error does not pass for a result.
local failures = 0
response = function(status, headers, body)
  if status ~= 200 then failures = failures + 1 end
end
done = function(summary, latency, requests)
  io.write(string.format("non-200 answers: %d; socket errors: connect %d, read %d, write %d, timeout %d\n",
    failures, summary.errors.connect, summary.errors.read, summary.errors.write,
    summary.errors.timeout))
end
