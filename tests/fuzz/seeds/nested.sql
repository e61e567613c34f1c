select {fn convert({fn extract(year from {ts '2024-03-15 10:20:30.5'})}, SQL_BIGINT)}
	from t;